/*
 * Checks, commits and announces writes to a park's records, and serves reads of them over HTTP and
 * WebSocket. Batches parsed by leerLote queue in encolar, where one waiting caller commits the
 * whole queue through aplicarGrupo. There preparar and resolver turn operations on stored records
 * into plain sets, the store applies them and difundir tells the park's listeners. The mutex m_ is
 * held from working out the records until the sending, and while a listener takes its snapshot;
 * mCola_ guards only the queue. A socket must greet with a token before it can listen or write.
 */
#include "registros.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "registro.h"
#include "tiempo.h"

namespace quelmo {

namespace {

// Every collection a park may hold, in one place. Devices write all but `estado`, which holds
// server-written status documents (`cobros`: the park's online-payment status).
constexpr Coleccion COLECCIONES[] = {
    {"config", true},      // documents parque, tarifas, ajustes, catalogo, equipo
    {"productos", true},   {"cuentas", true},  {"comandas", true}, {"cierres", true},
    {"dentro", true},      {"campamentos", true}, {"fiestas", true}, {"familias", true},
    {"ventas", true},      {"equipo", true},
    {"estado", false},
};

Fallo argumento(const std::string& texto) { return Fallo{400, "datos/argumento", texto}; }

const Fallo PERMISO{403, "datos/permiso", "Esta cuenta no puede ver ni cambiar los datos de otro parque."};

// The reference points into the static table COLECCIONES, so it stays valid for the life of the
// program.
const Coleccion& coleccionConocida(const std::string& nombre) {
  const Coleccion* c = buscarColeccion(nombre);
  if (!c) throw Fallo{400, "datos/coleccion", "La colección «" + nombre + "» no existe."};
  return *c;
}

// Ids also travel as the last segment of the GET path, where «/» would split them and URL
// normalisation drops "." and "..". The length limit counts bytes, not letters.
void revisarId(const std::string& id) {
  if (id.empty()) throw Fallo{400, "datos/documento", "El identificador del documento no es válido: está vacío."};
  if (id.size() > 500)
    throw Fallo{400, "datos/documento", "El identificador del documento no es válido: pasa de 500 bytes."};
  if (id == "." || id == "..")
    throw Fallo{400, "datos/documento", "El identificador del documento no es válido: «" + id + "»."};
  if (id.find('/') != std::string::npos || llevaControl(id))
    throw Fallo{400, "datos/documento",
                "El identificador del documento no es válido: lleva «/» o caracteres de control."};
}

// A `t` that is not a number counts as 0 when difundir compares it with a listener's window, so
// such a record belongs to the windows that include 0.
double valorT(const nlohmann::json& t) { return t.is_number() ? t.get<double>() : 0.0; }

// The JSON library keeps non-negative integers as unsigned 64-bit values and is_number_integer()
// accepts them too. A value above 9223372036854775807 would turn negative in get<std::int64_t>(),
// so it is compared with this limit before such a conversion.
constexpr auto MAXIMO_I64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
// Fields of a record the server keeps for the clash notes of "cambiar".
const std::string SELLOS = "_sellos";
const std::string CHOQUES = "choques";
constexpr std::size_t MAXIMO_CHOQUES = 20;

std::optional<Operacion::Tipo> tipoDe(const std::string& op) {
  if (op == "set") return Operacion::Tipo::Poner;
  if (op == "delete") return Operacion::Tipo::Borrar;
  if (op == "cambiar") return Operacion::Tipo::Cambiar;
  if (op == "sumar") return Operacion::Tipo::Sumar;
  if (op == "unir") return Operacion::Tipo::Unir;
  return std::nullopt;
}

// A parameter that is absent and one that is empty mean the same: no bound on that side.
std::optional<double> leerLimite(const std::map<std::string, std::string>& consulta, const char* nombre) {
  auto it = consulta.find(nombre);
  if (it == consulta.end() || it->second.empty()) return std::nullopt;
  // Plain decimal only (as JSON writes numbers): no hexadecimal, no spaces, no "inf".
  const std::string& texto = it->second;
  double v = 0;
  auto [fin, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), v);
  // Three checks, because from_chars stops quietly at the first character it cannot use: "12abc"
  // gives 12 with `fin` at the "a", "1e999" sets `ec`, and "inf" parses without error and is
  // stopped by isfinite.
  if (ec != std::errc() || fin != texto.data() + texto.size() || !std::isfinite(v))
    throw argumento(std::string("«") + nombre + "» tiene que ser un número.");
  return v;
}

}  // namespace

// The socket counterpart of leerLimite: absent or null leaves that side open. A number sent as
// text is refused here, while in a query string text is the only form there is.
std::optional<double> limiteDeMensaje(const nlohmann::json& j, const char* nombre) {
  auto it = j.find(nombre);
  if (it == j.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) throw argumento(std::string("«") + nombre + "» tiene que ser un número.");
  return it->get<double>();
}

// Returns nullptr for an unknown name; coleccionConocida is the variant that throws instead.
const Coleccion* buscarColeccion(std::string_view nombre) {
  for (const auto& c : COLECCIONES)
    if (c.nombre == nombre) return &c;
  return nullptr;
}

Registros::Registros(Almacen& almacen, Verificar verificar, std::size_t conexionesPorCuenta)
    : almacen_(almacen), verificar_(std::move(verificar)), conexionesPorCuenta_(conexionesPorCuenta) {
  // The callback holds `this` and takes m_ when it runs, so the store must not call it from inside
  // a call made by this class under m_: the mutex is not recursive.
  almacen_.alCambiarFuera([this](const CambioAjeno& c) { cambioAjeno(c); });
}

// The store is handed in from outside and may live longer than this object, so the callback that
// points here is taken away first.
Registros::~Registros() { almacen_.alCambiarFuera(nullptr); }

// `d` goes out as a string that holds JSON text, not as a nested object: the receiver has to parse
// it a second time.
nlohmann::json Registros::docJson(const Documento& d) {
  return {{"id", d.id}, {"d", d.d}, {"t", d.t}, {"actualizado", d.actualizado}};
}

// Checks the shape of a batch without looking at stored data, and throws at the first thing wrong,
// so a batch is taken whole or not at all. What depends on the stored record, such as adding to a
// field that is not a number, is found later in resolver. `servidor` opens the collections that
// devices may not write.
Lote Registros::leerLote(const nlohmann::json& j, bool servidor) {
  if (!j.is_object()) throw argumento("El lote tiene que ser un objeto con «ops».");
  Lote lote;
  // A null tag is the same as none: `etiqueta` stays empty, and preparar does not look for repeats
  // of an untagged batch.
  if (auto e = j.find("etiqueta"); e != j.end() && !e->is_null()) {
    if (!e->is_string() || e->get_ref<const std::string&>().empty() || e->get_ref<const std::string&>().size() > 100)
      throw argumento("«etiqueta» tiene que ser un texto de 1 a 100 caracteres.");
    lote.etiqueta = e->get<std::string>();
  }
  auto ops = j.find("ops");
  if (ops == j.end() || !ops->is_array()) throw argumento("Falta la lista de operaciones «ops».");
  if (ops->empty()) throw argumento("El lote no tiene operaciones.");
  if (ops->size() > MAXIMO_OPERACIONES)
    throw Fallo{400, "datos/demasiadas-operaciones", "Un lote admite como mucho 450 operaciones."};
  int n = 0;
  for (const auto& o : *ops) {
    ++n;
    const std::string donde = "Operación " + std::to_string(n) + ": ";
    if (!o.is_object()) throw argumento(donde + "tiene que ser un objeto.");
    Operacion op;
    // The position, counted from 1, travels with the operation so that errors raised later in
    // resolver name the same one as errors raised here.
    op.n = n;
    auto tipo = o.find("op");
    const auto t = tipo != o.end() && tipo->is_string() ? tipoDe(tipo->get_ref<const std::string&>()) : std::nullopt;
    if (!t)
      throw argumento(donde + "«op» tiene que ser \"set\", \"delete\", \"cambiar\", \"sumar\" o \"unir\".");
    op.tipo = *t;
    auto col = o.find("coleccion");
    if (col == o.end() || !col->is_string()) throw argumento(donde + "falta «coleccion».");
    op.coleccion = col->get<std::string>();
    const Coleccion& c = coleccionConocida(op.coleccion);
    if (!c.dispositivos && !servidor)
      throw Fallo{403, "datos/solo-servidor",
                  "Los documentos de «" + op.coleccion + "» solo los escribe el servidor."};
    auto id = o.find("id");
    if (id == o.end() || !id->is_string()) throw argumento(donde + "falta «id».");
    op.id = id->get<std::string>();
    revisarId(op.id);
    // A `t` sent with a delete is ignored. A set without one keeps the default of Operacion, as a
    // set never looks at the stored record; for the other operations null is the mark that
    // resolver reads.
    if (op.tipo != Operacion::Tipo::Borrar) {
      auto t = o.find("t");
      if (t != o.end() && !t->is_null()) {
        if (!t->is_number()) throw argumento(donde + "«t» tiene que ser un número.");
        if (t->is_number_unsigned() && t->get<std::uint64_t>() > MAXIMO_I64)
          throw argumento(donde + "«t» se sale de los enteros de 64 bits con signo.");
        op.t = *t;
      } else if (op.tipo != Operacion::Tipo::Poner) {
        op.t = nullptr;  // keeps the stored one
      }
    }
    switch (op.tipo) {
      case Operacion::Tipo::Poner: {
        auto d = o.find("d");
        // The text is only checked for type and size here. It is parsed when a later "cambiar",
        // "sumar" or "unir" builds on the record, and resolver then demands a JSON object.
        if (d == o.end() || !d->is_string()) throw argumento(donde + "falta «d» (el registro como texto JSON).");
        if (d->get_ref<const std::string&>().size() > MAXIMO_D) throw argumento(donde + "«d» pasa de 1 MiB.");
        op.d = d->get<std::string>();
        break;
      }
      case Operacion::Tipo::Borrar:
        break;
      case Operacion::Tipo::Cambiar:
      case Operacion::Tipo::Sumar: {
        auto campos = o.find("campos");
        if (campos == o.end() || !campos->is_object()) throw argumento(donde + "falta «campos» (un objeto).");
        const bool sumar = op.tipo == Operacion::Tipo::Sumar;
        for (const auto& [f, v] : campos->items()) {
          if (f == SELLOS) throw argumento(donde + "«" + f + "» lo lleva el servidor.");
          // `choques` is written by the server, and a device may only empty it: {"choques": null}
          // passes in "cambiar", while any other value, or any use in "sumar", is refused. The
          // function cambiar relies on this and treats the field as null without checking.
          if (f == CHOQUES && (sumar || !v.is_null()))
            throw argumento(donde + "«choques» solo se puede vaciar (con null) en «cambiar».");
          // Whole numbers only, which lets sumar read each amount as a signed 64-bit integer
          // without loss. 1.0 is refused as well, because the parser keeps it as a floating-point
          // number.
          if (sumar && (!v.is_number_integer() || (v.is_number_unsigned() && v.get<std::uint64_t>() > MAXIMO_I64)))
            throw argumento(donde + "«campos." + f + "» tiene que ser un número entero.");
        }
        op.campos = *campos;
        // `base` is the time of the copy the device was editing; cambiar compares it with the
        // field stamps. Without it the change is applied and no clash is noted.
        if (auto base = o.find("base"); base != o.end() && !base->is_null()) {
          if (sumar) throw argumento(donde + "«base» solo va con «cambiar».");
          if (!base->is_number_integer() || (base->is_number_unsigned() && base->get<std::uint64_t>() > MAXIMO_I64))
            throw argumento(donde + "«base» tiene que ser un número entero.");
          op.base = base->get<std::int64_t>();
        }
        break;
      }
      case Operacion::Tipo::Unir: {
        auto campo = o.find("campo");
        if (campo == o.end() || !campo->is_string() || campo->get_ref<const std::string&>().empty())
          throw argumento(donde + "falta «campo» (el nombre de la lista).");
        op.campo = campo->get<std::string>();
        if (op.campo == SELLOS || op.campo == CHOQUES) throw argumento(donde + "«" + op.campo + "» lo lleva el servidor.");
        auto entradas = o.find("entradas");
        bool bien = entradas != o.end() && entradas->is_array();
        // unir reads e["id"] on a const value, which requires the key to exist, so an entry
        // without an id must not get past this point.
        if (bien)
          for (const auto& e : *entradas) {
            auto id = e.is_object() ? e.find("id") : e.end();
            if (!e.is_object() || id == e.end() || !(id->is_string() || id->is_number())) bien = false;
          }
        if (!bien) throw argumento(donde + "«entradas» tiene que ser una lista de objetos con «id» (texto o número).");
        op.entradas = *entradas;
        break;
      }
    }
    lote.ops.push_back(std::move(op));
  }
  return lote;
}

// An account may write only to the park whose name is its own uid. The collections are checked
// again, so a batch parsed with `servidor` set cannot come in this way. The lookup result is used
// without a null check: the batch must name known collections only, as leerLote ensures.
ResultadoLote Registros::aplicar(const std::string& uid, const std::string& parque, const Lote& lote) {
  if (uid != parque) throw PERMISO;
  for (const auto& op : lote.ops)
    if (!buscarColeccion(op.coleccion)->dispositivos)
      throw Fallo{403, "datos/solo-servidor", "Los documentos de «" + op.coleccion + "» solo los escribe el servidor."};
  return encolar(parque, lote);
}

// Neither the account nor the collection is checked here, so a caller acting for a device has to
// use aplicar.
ResultadoLote Registros::aplicarServidor(const std::string& parque, const Lote& lote) { return encolar(parque, lote); }

// Group commit: callers queue their batch, and one of them commits what has gathered while the
// others sleep. The queue holds pointers to Pendiente objects on the callers' stacks. That works
// because no caller leaves before its own batch is marked done.
ResultadoLote Registros::encolar(const std::string& parque, const Lote& lote) {
  Pendiente p{&parque, &lote, {}, nullptr, false, {}, nullptr};
  std::unique_lock<std::mutex> lc(mCola_);
  cola_.push_back(&p);
  // Wakes when another caller has finished this batch or when nobody is committing. Say B and C
  // arrive while A commits: when A ends, the first of them to get the mutex takes both batches,
  // and the other sleeps again until its own is done. Three batches cost two group commits.
  cvCola_.wait(lc, [&] { return p.hecho || !confirmando_; });
  if (!p.hecho) {
    // This caller commits everything waiting, its own batch included.
    confirmando_ = true;
    std::vector<Pendiente*> grupo;
    // The swap empties the queue in one step, and unlocking next lets new callers queue while the
    // group is being committed. They wait for the following round.
    grupo.swap(cola_);
    lc.unlock();
    try {
      aplicarGrupo(grupo);
    } catch (...) {
      // Never leave the others waiting on a leader that failed.
      for (auto* g : grupo)
        if (!g->error) g->error = std::current_exception();
    }
    lc.lock();
    // Set under mCola_ and after the last use of the group: once the mutex is free, the other
    // callers can return and their Pendiente objects cease to exist.
    for (auto* g : grupo) g->hecho = true;
    confirmando_ = false;
    cvCola_.notify_all();
  }
  // Each caller gets the failure of its own batch, thrown in its own thread, whichever thread did
  // the work.
  if (p.error) std::rethrow_exception(p.error);
  return p.r;
}

namespace {
bool necesitaResolver(const Lote& lote);
}  // namespace

// Holds m_ from reading the stored records until the changes are sent, so listeners get changes in
// commit order and escuchar cannot take a snapshot halfway. Failures end up in each batch's
// `error`; what still escapes is given by encolar to the batches that have none.
void Registros::aplicarGrupo(const std::vector<Pendiente*>& grupo) {
  // The order of these declarations matters, since locals are destroyed in reverse: first the hold
  // on the parks goes, then m_, and the shared pointers last.
  std::vector<std::shared_ptr<Destino>> vivos;  // released after the lock, never under it
  std::lock_guard<std::mutex> l(m_);
  // With servers sharing the store, what the records are worked out from must stay as read
  // until the group commits: the parks are held from here on.
  std::unique_ptr<Exclusiva> exclusiva;
  if (std::any_of(grupo.begin(), grupo.end(), [](Pendiente* g) { return necesitaResolver(*g->lote); })) {
    std::vector<std::string> parques;
    for (auto* g : grupo) parques.push_back(*g->parque);
    exclusiva = almacen_.exclusiva(parques);
  }
  // Server time that never goes backwards, so `actualizado` orders writes even if the clock is set back.
  const std::int64_t ahora = std::max(ahoraMs(), ultimoSello_);
  // If the last stamp was 1000 and the clock now reads 990, this group gets 1000 again. Stamps
  // never fall, but two groups can share one.
  ultimoSello_ = ahora;
  const auto listos = preparar(grupo, ahora);
  std::vector<LoteDe> lotes;
  // These are pointers, not copies. `efectivo` is either the caller's batch or the `resuelto`
  // inside its Pendiente, and both live until encolar marks the batch done.
  for (auto* g : listos) lotes.push_back(LoteDe{g->parque, &g->efectivo->etiqueta, &g->efectivo->ops});
  std::vector<ResultadoLote> rs;
  try {
    rs = almacen_.aplicarLotes(lotes, ahora);
  } catch (...) {
    // The group failed as a whole: apply each batch alone, so one that cannot be stored does not
    // take the others down with it (each worked out again against what is stored then).
    for (auto* g : listos) {
      try {
        // The first working-out may rest on writes of other batches in the group that are now not
        // stored, hence the second one. An empty answer means that preparar has already left the
        // reason in g->error.
        if (preparar({g}, ahora).empty()) continue;
        g->r = almacen_.aplicarLote(*g->parque, g->efectivo->etiqueta, g->efectivo->ops, ahora);
        // A repeated batch wrote nothing this time, so there is nothing to announce.
        if (!g->r.repetido) difundir(*g->parque, *g->efectivo, ahora, vivos);
      } catch (...) {
        g->error = std::current_exception();
      }
    }
    return;
  }
  for (std::size_t i = 0; i < listos.size(); ++i) {
    // Results come back in the order of `lotes`, which was filled from `listos`, so index i is the
    // same batch in all three. Batches that preparar refused are not in there and keep their own
    // error.
    listos[i]->r = rs[i];
    if (!rs[i].repetido) difundir(*listos[i]->parque, *listos[i]->efectivo, ahora, vivos);
  }
}

namespace {

// Sets and deletes carry the final state of a record; the other operations depend on what is
// stored and must be worked out first.
bool necesitaResolver(const Lote& lote) {
  return std::any_of(lote.ops.begin(), lote.ops.end(), [](const Operacion& op) {
    return op.tipo != Operacion::Tipo::Poner && op.tipo != Operacion::Tipo::Borrar;
  });
}

std::string donde(const Operacion& op) { return "Operación " + std::to_string(op.n) + ": "; }

// A clash note: field `f` was changed by another write after the copy this one was edited from.
// One entry per field (the newest), at most MAXIMO_CHOQUES, oldest out first.
void anotarChoque(nlohmann::json& registro, const std::string& f, std::int64_t ahora) {
  // The brackets create the field as null when it is missing, and the next line turns anything
  // that is not a list into an empty one.
  nlohmann::json& choques = registro[CHOQUES];
  if (!choques.is_array()) choques = nlohmann::json::array();
  // The earlier note on this field goes before the new one is added at the end. That keeps the
  // list ordered from oldest to newest, which is what lets the trimming drop from the front.
  for (auto it = choques.begin(); it != choques.end();)
    it = it->is_object() && it->value("campo", "") == f ? choques.erase(it) : it + 1;
  choques.push_back({{"campo", f}, {"en", ahora}});
  while (choques.size() > MAXIMO_CHOQUES) choques.erase(choques.begin());
}

// `previos`: for each field this batch already changed in this record, its stamp from before
// the batch: a batch is never in clash with itself.
void cambiar(nlohmann::json& registro, const Operacion& op, std::int64_t ahora,
             std::map<std::string, nlohmann::json>& previos) {
  // `_sellos` maps each field to the time of its last "cambiar". sumar and unir do not touch it,
  // so they cause no clash notes later. A stored value that is not an object is replaced by an
  // empty one.
  nlohmann::json sellos = registro.contains(SELLOS) && registro[SELLOS].is_object() ? registro[SELLOS]
                                                                                     : nlohmann::json::object();
  for (const auto& [f, v] : op.campos.items()) {
    if (f == CHOQUES) {  // only null gets here: clears the notes
      registro.erase(CHOQUES);
      continue;
    }
    auto actual = registro.find(f);
    // Writing the value that is already there, or clearing a field that is absent, is no
    // difference, so two devices that make the same edit do not clash.
    const bool distinto = v.is_null() ? actual != registro.end() : actual == registro.end() || *actual != v;
    auto previo = previos.find(f);
    if (previo == previos.end())
      previo = previos.emplace(f, sellos.contains(f) ? sellos[f] : nlohmann::json()).first;
    // The stamp from before the batch is the one compared. With a stored stamp of 90 and base 100,
    // the first change to a field in a batch stamps it 200; a second one in the same batch still
    // sees 90, and no clash is noted.
    const nlohmann::json& sello = previo->second;
    // With base 100 and a stamp of 150, the field changed after the copy was taken, so a note is
    // left. The new value is written all the same: the last write wins, and the note is the only
    // trace of the clash.
    if (op.base && distinto && sello.is_number() && sello.get<double>() > static_cast<double>(*op.base))
      anotarChoque(registro, f, ahora);
    if (v.is_null()) registro.erase(f);
    else registro[f] = v;
    // The stamp moves even when the value stayed the same.
    sellos[f] = ahora;
  }
  registro[SELLOS] = std::move(sellos);
}

// A missing field counts as 0. An error halfway leaves some fields already added, which does no
// harm: `registro` is a working copy in resolver, and the throw discards the whole batch.
void sumar(nlohmann::json& registro, const Operacion& op) {
  for (const auto& [f, v] : op.campos.items()) {
    const std::int64_t delta = v.get<std::int64_t>();
    auto actual = registro.find(f);
    if (actual == registro.end()) {
      registro[f] = delta;
    } else if (!actual->is_number()) {
      throw Fallo{400, "datos/argumento",
                  donde(op) + "el campo «" + f + "» del registro «" + op.id + "» no es un número; no se le puede sumar."};
    } else if (actual->is_number_float()) {
      *actual = actual->get<double>() + static_cast<double>(delta);
    } else {
      // A stored unsigned value above the signed limit has to be ruled out before it is converted;
      // after that the builtin reports overflow instead of wrapping. 9223372036854775807 plus 1 is
      // refused, while 5 plus -7 gives -2. Fields stored as floating point take the branch above
      // and have no such check.
      std::int64_t suma = 0;
      if ((actual->is_number_unsigned() && actual->get<std::uint64_t>() > MAXIMO_I64) ||
          __builtin_add_overflow(actual->get<std::int64_t>(), delta, &suma))
        throw Fallo{400, "datos/argumento",
                    donde(op) + "la suma de «" + f + "» se sale de los enteros de 64 bits con signo."};
      *actual = suma;
    }
  }
}

// Adds the entries whose id is not in the list yet, so sending the same entry again changes
// nothing. An entry already there is kept as it is, not updated. Two new entries with the same id
// count as one, because the first is in the list when the second is looked up.
void unir(nlohmann::json& registro, const Operacion& op) {
  auto lista = registro.find(op.campo);
  if (lista == registro.end()) {
    registro[op.campo] = nlohmann::json::array();
    lista = registro.find(op.campo);
  } else if (!lista->is_array()) {
    throw Fallo{400, "datos/argumento",
                donde(op) + "el campo «" + op.campo + "» del registro «" + op.id + "» no es una lista; no se le puede unir nada."};
  }
  for (const auto& e : op.entradas) {
    // Ids are compared as JSON values, so the number 7 and the text "7" are different entries.
    const auto& id = e["id"];
    const bool esta = std::any_of(lista->begin(), lista->end(), [&](const nlohmann::json& x) {
      auto xi = x.is_object() ? x.find("id") : x.end();
      return x.is_object() && xi != x.end() && *xi == id;
    });
    if (!esta) lista->push_back(e);
  }
}

}  // namespace

// Notes the writes of a batch that needs no working out, so later batches of the group build on
// them. In a Vista an empty optional means "known to be absent", while a missing key means "not
// looked at yet".
void Registros::anotarEnVista(const std::string& parque, const Lote& lote, Vista& vista, std::int64_t ahora) {
  for (const auto& op : lote.ops) {
    auto& v = vista[{parque, op.coleccion, op.id}];
    if (op.tipo == Operacion::Tipo::Borrar) v.reset();
    else v = Documento{op.id, op.d, op.t, ahora};
  }
}

// Rewrites a batch so that it holds only sets and deletes: each "cambiar", "sumar" or "unir"
// becomes a set of the whole resulting record. It runs under m_, and `vista` brings what earlier
// batches of the group write. On a throw `vista` is left untouched.
Lote Registros::resolver(const std::string& parque, const Lote& lote, Vista& vista, std::int64_t ahora) {
  Lote r;
  r.etiqueta = lote.etiqueta;
  Vista propia;  // this batch's writes so far, laid over the group's and the store
  // For each record, the field stamps from before this batch, which cambiar fills in as it goes
  // and reads back.
  std::map<std::pair<std::string, std::string>, std::map<std::string, nlohmann::json>> escritos;
  // The stored records the batch works on, read in one go (one round trip to a database server
  // instead of one per record); absent ones are known absent.
  std::vector<std::pair<std::string, std::string>> porLeer;
  // Keeps a record named by several operations from being asked for twice. Records already in
  // `vista` are not read either, as the group's version is newer than the stored one.
  std::set<std::pair<std::string, std::string>> pedidos;
  for (const auto& op : lote.ops)
    if (op.tipo != Operacion::Tipo::Poner && op.tipo != Operacion::Tipo::Borrar &&
        !vista.count(Clave{parque, op.coleccion, op.id}) && pedidos.insert({op.coleccion, op.id}).second)
      porLeer.emplace_back(op.coleccion, op.id);
  Vista guardados;
  for (const auto& k : porLeer) guardados[Clave{parque, k.first, k.second}].reset();
  if (!porLeer.empty())
    for (auto& [col, doc] : almacen_.documentos(parque, porLeer)) guardados[Clave{parque, col, doc.id}] = std::move(doc);
  for (const auto& op : lote.ops) {
    const Clave clave{parque, op.coleccion, op.id};
    if (op.tipo == Operacion::Tipo::Poner || op.tipo == Operacion::Tipo::Borrar) {
      if (op.tipo == Operacion::Tipo::Borrar) propia[clave].reset();
      else propia[clave] = Documento{op.id, op.d, op.t, ahora};
      // A set or delete replaces the record, so the remembered stamps no longer describe it. A
      // later "cambiar" in this batch takes them from the new content.
      escritos.erase({op.coleccion, op.id});
      r.ops.push_back(op);
      continue;
    }
    std::optional<Documento> actual;
    // The newest version wins: this batch's own, then the group's, then the stored one. With 5
    // stored, two "sumar" of 2 in one batch read 5 and then 7, and the last set carries 9.
    if (auto p = propia.find(clave); p != propia.end()) actual = p->second;
    else if (auto v = vista.find(clave); v != vista.end()) actual = v->second;
    else if (auto g = guardados.find(clave); g != guardados.end()) actual = g->second;
    else actual = almacen_.documento(parque, op.coleccion, op.id);

    nlohmann::json registro;
    nlohmann::json t = 0;
    if (actual) {
      if (leerJson(actual->d, registro) != LecturaJson::Bien || !registro.is_object())
        throw argumento(donde(op) + "el registro guardado «" + op.id + "» no es un objeto JSON.");
      t = actual->t;
    } else {
      registro = {{"id", op.id}};
    }
    // A `t` in the operation comes before the stored one, and a new record given none gets 0.
    if (!op.t.is_null()) t = op.t;
    if (op.tipo == Operacion::Tipo::Cambiar) cambiar(registro, op, ahora, escritos[{op.coleccion, op.id}]);
    else if (op.tipo == Operacion::Tipo::Sumar) sumar(registro, op);
    else unir(registro, op);

    Operacion puesta;
    puesta.tipo = Operacion::Tipo::Poner;
    puesta.coleccion = op.coleccion;
    puesta.id = op.id;
    // By default the library throws on text that is not valid UTF-8; here the bad bytes are
    // replaced so the record can still be written.
    puesta.d = registro.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    puesta.t = t;
    puesta.n = op.n;
    // The limit is applied to the result as well, because many small operations can grow a record
    // past the size that leerLote checks for a set.
    if (puesta.d.size() > MAXIMO_D) throw argumento(donde(op) + "el registro «" + op.id + "» pasaría de 1 MiB.");
    propia[clave] = Documento{op.id, puesta.d, t, ahora};
    r.ops.push_back(std::move(puesta));
  }
  // The group sees the writes only once the whole batch has worked out, so later batches never
  // build on one that was refused.
  for (auto& [k, v] : propia) vista[k] = std::move(v);
  return r;
}

// Sets `efectivo` for the batches and returns, in order, those to hand to the store. One that
// cannot be worked out is left out, with its reason in `error`, and the rest go on. Called under
// m_.
std::vector<Registros::Pendiente*> Registros::preparar(const std::vector<Pendiente*>& grupo, std::int64_t ahora) {
  std::vector<Pendiente*> listos;
  const bool alguno = std::any_of(grupo.begin(), grupo.end(), [](Pendiente* g) { return necesitaResolver(*g->lote); });
  if (!alguno) {
    // Sets and deletes only: the store takes them as they came.
    for (auto* g : grupo) {
      g->efectivo = g->lote;
      listos.push_back(g);
    }
    return listos;
  }
  // Operations on stored records are worked out in order over the whole group: each batch sees
  // what the batches before it in the group write. A batch whose tag is already applied (or
  // comes twice in the group) writes nothing: the store answers it as repeated.
  Vista vista;
  std::set<std::pair<std::string, std::string>> etiquetas;
  for (auto* g : grupo) {
    g->efectivo = g->lote;
    const std::string& etiqueta = g->lote->etiqueta;
    bool repetido = false;
    if (!etiqueta.empty())
      repetido = !etiquetas.insert({*g->parque, etiqueta}).second || almacen_.loteAplicado(*g->parque, etiqueta);
    if (!repetido) {
      if (necesitaResolver(*g->lote)) {
        try {
          g->resuelto = resolver(*g->parque, *g->lote, vista, ahora);
          g->efectivo = &g->resuelto;
        } catch (...) {
          g->error = std::current_exception();
          // A refused batch applied nothing, so its tag is freed. Otherwise a second batch with
          // that tag in the same group would pass for a repeat.
          if (!etiqueta.empty()) etiquetas.erase({*g->parque, etiqueta});
          continue;
        }
      } else {
        anotarEnVista(*g->parque, *g->lote, vista, ahora);
      }
    }
    listos.push_back(g);
  }
  return listos;
}

// Call with m_ held, after the commit, and with a worked-out batch: anything but a delete is taken
// as a set with the full record in `d`. Each listener of a touched collection gets one message per
// batch.
void Registros::difundir(const std::string& parque, const Lote& lote, std::int64_t ahora,
                         std::vector<std::shared_ptr<Destino>>& vivos) {
  auto it = suscripciones_.find(parque);
  if (it == suscripciones_.end()) return;

  // Final state of every document the batch touched (a later operation on one document wins).
  struct Final {
    std::string coleccion;
    std::optional<Documento> doc;
    std::string id;
  };
  std::vector<Final> finales;
  // Position in `finales` of each record seen so far. A set followed by a delete of one record
  // leaves a single entry with no document, which goes out as deleted.
  std::map<std::pair<std::string, std::string>, std::size_t> indice;
  for (const auto& op : lote.ops) {
    auto clave = std::make_pair(op.coleccion, op.id);
    std::optional<Documento> doc;
    if (op.tipo != Operacion::Tipo::Borrar) doc = Documento{op.id, op.d, op.t, ahora};
    if (auto f = indice.find(clave); f != indice.end()) {
      finales[f->second].doc = std::move(doc);
    } else {
      indice[clave] = finales.size();
      finales.push_back(Final{op.coleccion, std::move(doc), op.id});
    }
  }

  const std::string etiqueta = lote.etiqueta.empty() ? "null" : nlohmann::json(lote.etiqueta).dump();
  // Listeners of one collection mostly share a window: build each window's part once.
  std::map<std::tuple<std::string, double, double>, std::shared_ptr<std::string>> partes;
  auto& subs = it->second;
  for (auto s = subs.begin(); s != subs.end();) {
    auto destino = s->destino.lock();
    if (!destino) {
      // Listeners whose connection object no longer exists are cleared out on the way.
      s = subs.erase(s);
      continue;
    }
    bool toca = false;
    for (const auto& f : finales)
      if (f.coleccion == s->coleccion) toca = true;
    if (toca) {
      auto& parte = partes[{s->coleccion, s->desde, s->hasta}];
      if (!parte) {
        nlohmann::json docs = nlohmann::json::array(), borrados = nlohmann::json::array();
        for (const auto& f : finales) {
          if (f.coleccion != s->coleccion) continue;
          if (f.doc && valorT(f.doc->t) >= s->desde && valorT(f.doc->t) <= s->hasta)
            docs.push_back(docJson(*f.doc));
          else
            borrados.push_back(f.id);  // deleted, or moved out of this window
        }
        // Only the tail of the message, from the comma on: the head with the listener's own id is
        // put before it below, so the documents are serialised once per window and not once per
        // listener.
        parte = std::make_shared<std::string>(",\"docs\":" + docs.dump() + ",\"borrados\":" + borrados.dump() + "}");
      }
      auto mensaje = std::make_shared<std::string>();
      // An estimate that usually saves reallocations: the fixed text takes 34 bytes and the quotes
      // round the id 2 more. Escaped characters in the id only make the string grow.
      mensaje->reserve(parte->size() + s->id.size() + etiqueta.size() + 48);
      *mensaje += "{\"tipo\":\"cambio\",\"id\":";
      *mensaje += nlohmann::json(s->id).dump();
      *mensaje += ",\"etiqueta\":";
      *mensaje += etiqueta;
      *mensaje += *parte;
      destino->enviar(std::move(mensaje));
      vivos.push_back(std::move(destino));
    }
    ++s;
  }
}

// Runs for writes that reached the store from outside this object. The notice names keys, not
// contents, so the records are read back and then go out through difundir like local ones.
void Registros::cambioAjeno(const CambioAjeno& c) {
  if (c.parque.empty()) {
    // Notices may have been lost: every socket closes (1012) and its device, listening again
    // after reconnecting, starts from a snapshot.
    std::vector<std::shared_ptr<Destino>> fuera;
    {
      std::lock_guard<std::mutex> l(m_);
      for (auto it = conectados_.begin(); it != conectados_.end();) {
        if (auto d = it->second.destino.lock()) fuera.push_back(d);
        // The iterator moves on before soltar erases the entry it pointed to.
        soltar(it++);
      }
    }
    // Done without m_, since closing a connection may lead back to desconectar, which takes it.
    for (auto& d : fuera) d->expulsar(CIERRE_REINICIO);
    return;
  }
  std::vector<std::shared_ptr<Destino>> vivos;  // released after the lock, never under it
  std::lock_guard<std::mutex> l(m_);
  auto it = suscripciones_.find(c.parque);
  if (it == suscripciones_.end() || it->second.empty()) return;
  std::set<std::string> escuchadas;
  // Only collections that somebody here listens to are worth reading back.
  for (const auto& s : it->second) escuchadas.insert(s.coleccion);
  std::vector<std::pair<std::string, std::string>> claves;
  std::set<std::pair<std::string, std::string>> vistas;
  for (const auto& k : c.claves)
    if (escuchadas.count(k.first) && vistas.insert(k).second) claves.push_back(k);
  if (claves.empty()) return;
  // Read back now, so a record written again since comes as it is now (its own notice follows).
  std::map<std::pair<std::string, std::string>, Documento> leidos;
  for (auto& [col, doc] : almacen_.documentos(c.parque, claves)) leidos.emplace(std::make_pair(col, doc.id), doc);
  std::map<std::int64_t, Lote> porSello;  // each record goes out with its own stamp
  for (const auto& k : claves) {
    Operacion op;
    op.coleccion = k.first;
    op.id = k.second;
    // The notice's stamp serves for records not found, which go out as deletes. Suppose a notice
    // stamped 100 names A and B, and B was written again at 130: A goes out with 100 and the
    // batch's tag, B with 130 and no tag.
    std::int64_t sello = c.actualizado;
    if (auto d = leidos.find(k); d != leidos.end()) {
      op.d = d->second.d;
      op.t = d->second.t;
      sello = d->second.actualizado;
    } else {
      op.tipo = Operacion::Tipo::Borrar;
    }
    auto& lote = porSello[sello];
    if (sello == c.actualizado) lote.etiqueta = c.etiqueta;  // a later write's record is not this batch's
    lote.ops.push_back(std::move(op));
  }
  // The map is ordered by stamp, so older writes are sent first.
  for (const auto& [sello, lote] : porSello) difundir(c.parque, lote, sello, vivos);
}

std::vector<Documento> Registros::consultar(const std::string& uid, const std::string& parque,
                                            const std::string& coleccion, std::optional<double> desde,
                                            std::optional<double> hasta) {
  if (uid != parque) throw PERMISO;
  coleccionConocida(coleccion);
  return almacen_.consultar(parque, coleccion, desde, hasta);
}

// Returns false when the account is at its limit. Connecting the same destination twice succeeds
// without counting it again, so one call to desconectar always undoes it.
bool Registros::conectar(const std::shared_ptr<Destino>& d, const std::string& uid, const std::string& huella) {
  std::lock_guard<std::mutex> l(m_);
  if (conectados_.count(d.get())) return true;
  auto& n = porCuenta_[uid];
  if (n >= conexionesPorCuenta_) return false;
  ++n;
  // The raw pointer serves as the key, and the destination itself is kept only through a reference
  // that has to be locked before use, so being listed here does not keep a connection alive.
  conectados_[d.get()] = Conectado{d, uid, huella, 0};
  return true;
}

// Call with m_ held. Looking under the account's uid finds all its listeners, because escuchar
// accepts no other park. The entry is erased last, since `c` is read until then and is invalid
// afterwards. Counters that reach 0 are removed so the map does not grow with past accounts.
void Registros::soltar(std::unordered_map<Destino*, Conectado>::iterator c) {
  Destino* d = c->first;
  auto s = suscripciones_.find(c->second.uid);
  if (s != suscripciones_.end()) {
    std::erase_if(s->second, [&](const Suscripcion& x) { return x.clave == d; });
    if (s->second.empty()) suscripciones_.erase(s);
  }
  if (auto n = porCuenta_.find(c->second.uid); n != porCuenta_.end() && --n->second == 0) porCuenta_.erase(n);
  conectados_.erase(c);
}

// Does nothing if revocar or a lost-notice reset already released the connection, so the account's
// count is not lowered twice.
void Registros::desconectar(Destino* d) {
  std::lock_guard<std::mutex> l(m_);
  auto c = conectados_.find(d);
  if (c != conectados_.end()) soltar(c);
}

// The checks come before the snapshot, so a refused listener gets no data and is not registered.
// The connection must have been accepted by conectar and not released since; a revoked one fails
// here with 401.
void Registros::escuchar(const std::shared_ptr<Destino>& d, const std::string& id, const std::string& parque,
                         const std::string& coleccion, std::optional<double> desde, std::optional<double> hasta) {
  std::lock_guard<std::mutex> l(m_);
  auto c = conectados_.find(d.get());
  if (c == conectados_.end()) throw Fallo{401, "auth/invalid-user-token", "La sesión no es válida. Vuelve a entrar con tu cuenta."};
  if (c->second.uid != parque) throw PERMISO;
  coleccionConocida(coleccion);
  if (id.empty() || id.size() > 200) throw argumento("«id» del oyente tiene que ser un texto de 1 a 200 caracteres.");
  auto& subs = suscripciones_[parque];
  for (const auto& s : subs)
    if (s.clave == d.get() && s.id == id) throw argumento("Ya hay un oyente «" + id + "» en esta conexión.");
  if (c->second.oyentes >= MAXIMO_OYENTES) throw argumento("Demasiados oyentes en una conexión (máximo 64).");

  // Snapshot and registration under the commit lock: every change is either in the snapshot or
  // arrives after it as a change, never both and never neither.
  const double a = desde.value_or(-std::numeric_limits<double>::infinity());
  const double b = hasta.value_or(std::numeric_limits<double>::infinity());
  auto docs = almacen_.consultar(parque, coleccion, desde, hasta);
  nlohmann::json lista = nlohmann::json::array();
  for (const auto& doc : docs) lista.push_back(docJson(doc));
  nlohmann::json foto = {{"tipo", "foto"}, {"id", id}, {"docs", std::move(lista)}};
  // Sent before the listener is registered and with m_ still held, so the snapshot comes ahead of
  // the first change for this id.
  d->enviar(std::make_shared<std::string>(foto.dump()));
  subs.push_back(Suscripcion{d, d.get(), id, coleccion, a, b});
  ++c->second.oyentes;
}

void Registros::dejar(Destino* d, const std::string& id) {
  std::lock_guard<std::mutex> l(m_);
  auto c = conectados_.find(d);
  if (c == conectados_.end()) return;
  auto s = suscripciones_.find(c->second.uid);
  if (s == suscripciones_.end()) return;
  auto antes = s->second.size();
  std::erase_if(s->second, [&](const Suscripcion& x) { return x.clave == d && x.id == id; });
  // Lowers the count by what was really removed: 1 for a known id, since escuchar refuses
  // duplicates, and 0 for an unknown one.
  c->second.oyentes -= antes - s->second.size();
}

// With an empty `huella` all connections of the account go; otherwise only those that greeted with
// that one. They lose their listeners under the lock first, so no further change reaches them, and
// are closed after it is released.
void Registros::revocar(const std::string& uid, const std::string& huella) {
  std::vector<std::shared_ptr<Destino>> fuera;
  {
    std::lock_guard<std::mutex> l(m_);
    for (auto c = conectados_.begin(); c != conectados_.end();) {
      if (c->second.uid == uid && (huella.empty() || c->second.huella == huella)) {
        if (auto d = c->second.destino.lock()) fuera.push_back(d);
        soltar(c++);
      } else {
        ++c;
      }
    }
  }
  for (auto& d : fuera) d->expulsar(4401);
}

// ---- The socket protocol ------------------------------------------------------------------------

namespace {

// Bad UTF-8 is replaced instead of throwing. This matters because recibir sends its error reply
// from inside a catch block, where another exception would escape.
void enviarJson(Destino& d, const nlohmann::json& j) {
  d.enviar(std::make_shared<std::string>(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

void error(Destino& d, const std::string& codigo, const std::string& mensaje, const std::string* id = nullptr) {
  nlohmann::json j = {{"tipo", "error"}, {"codigo", codigo}, {"mensaje", mensaje}};
  if (id) j["id"] = *id;
  enviarJson(d, j);
}

// A missing field and one that is not text both give an empty string, which leaves the refusal to
// the checks of the called method.
std::string cadena(const nlohmann::json& j, const char* nombre) {
  auto it = j.find(nombre);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::uint16_t Canal::sinSaludo(Destino& yo) {
  error(yo, "auth/invalid-user-token", "No ha llegado el saludo «hola» con el token a tiempo.");
  return CIERRE_SESION;
}

// A returned value is the code to close the socket with; nullopt leaves it open. Unexpected
// failures are logged in detail, while the device gets only a general message and stays connected.
std::optional<std::uint16_t> Canal::recibir(const std::shared_ptr<Destino>& yo, std::string_view texto) {
  try {
    return procesar(yo, texto);
  } catch (const std::exception& e) {
    registrar(std::string("Error en un mensaje WebSocket: ") + e.what());
    error(*yo, "servidor/interno", "Error interno del servidor. Vuelve a intentarlo.");
    return std::nullopt;
  }
}

// Until the greeting has been accepted, "hola" is the only message taken and anything else ends
// the connection. Badly formed JSON is answered with an error in either state and does not close
// it.
std::optional<std::uint16_t> Canal::procesar(const std::shared_ptr<Destino>& yo, std::string_view texto) {
  nlohmann::json j;
  const auto lectura = leerJson(texto, j);
  if (lectura != LecturaJson::Bien || !j.is_object() || !j.contains("tipo") || !j["tipo"].is_string()) {
    error(*yo, "peticion/json",
          lectura == LecturaJson::DemasiadoHondo ? TEXTO_JSON_HONDO : "El mensaje no es JSON válido o le falta «tipo».");
    return std::nullopt;
  }
  const std::string tipo = j["tipo"];

  if (!saludado_) {
    if (tipo != "hola") {
      error(*yo, "auth/invalid-user-token", "El primer mensaje tiene que ser «hola» con el token.");
      return CIERRE_SESION;
    }
    Identidad id;
    try {
      // Only a Fallo counts as a refused token. Other exceptions go up to recibir, and as
      // `saludado_` is still false the device can greet again on the same socket.
      id = r_.verificar_(cadena(j, "token"));
    } catch (const Fallo& f) {
      error(*yo, f.codigo, f.mensaje);
      return CIERRE_SESION;
    }
    if (!r_.conectar(yo, id.uid, id.huella)) {
      const std::string n = std::to_string(r_.conexionesPorCuenta_);
      error(*yo, "ws/demasiadas-conexiones",
            "Esta cuenta ya tiene " + n + " conexiones abiertas (el máximo). Cierra el programa en algún "
            "dispositivo que no uses o espera un momento: se vuelve a conectar solo.");
      return CIERRE_DEMASIADAS;
    }
    saludado_ = true;
    // From here on the account comes from the verified token; the park named in a message is only
    // compared with it.
    uid_ = id.uid;
    enviarJson(*yo, {{"tipo", "hola"}, {"uid", id.uid}});
    return std::nullopt;
  }

  if (tipo == "escuchar") {
    // Only a text id is taken (and echoed): nothing else of the message is copied.
    const auto it = j.find("id");
    const bool idTexto = it != j.end() && it->is_string();
    const std::string idOyente = idTexto ? it->get<std::string>() : std::string();
    try {
      if (!idTexto) throw Fallo{400, "datos/argumento", "Falta «id» del oyente (un texto)."};
      auto desde = limiteDeMensaje(j, "desde");
      auto hasta = limiteDeMensaje(j, "hasta");
      // There is no separate confirmation: the snapshot that escuchar sends is the answer.
      r_.escuchar(yo, idOyente, cadena(j, "parque"), cadena(j, "coleccion"), desde, hasta);
    } catch (const Fallo& f) {
      error(*yo, f.codigo, f.mensaje, idTexto ? &idOyente : nullptr);
    }
  } else if (tipo == "dejar") {
    r_.dejar(yo.get(), cadena(j, "id"));
    // Answered the same way whether or not such a listener existed, so repeating "dejar" is
    // harmless.
    enviarJson(*yo, {{"tipo", "dejado"}, {"id", cadena(j, "id")}});
  } else if (tipo == "lote") {
    // Taken before the batch is parsed, so a rejection can carry the tag even when leerLote
    // throws. A tag that is not text is echoed as null.
    nlohmann::json etiqueta = j.contains("etiqueta") && j["etiqueta"].is_string() ? j["etiqueta"] : nlohmann::json();
    try {
      Lote lote = Registros::leerLote(j, false);
      // Waits until the batch is committed and announced, so a device that listens to what it
      // writes gets the "cambio" before the "confirmado". A repeated batch is confirmed without a
      // new "cambio".
      auto r = r_.aplicar(uid_, cadena(j, "parque"), lote);
      enviarJson(*yo, {{"tipo", "confirmado"}, {"etiqueta", etiqueta}, {"actualizado", r.actualizado},
                       {"repetido", r.repetido}});
    } catch (const Fallo& f) {
      enviarJson(*yo, {{"tipo", "rechazado"}, {"etiqueta", etiqueta}, {"codigo", f.codigo}, {"mensaje", f.mensaje}});
    } catch (const std::exception& e) {
      registrar(std::string("Error aplicando un lote: ") + e.what());
      enviarJson(*yo, {{"tipo", "rechazado"}, {"etiqueta", etiqueta}, {"codigo", "servidor/interno"},
                       {"mensaje", "Error interno del servidor. Vuelve a intentarlo."}});
    }
  } else if (tipo == "hola") {
    error(*yo, "peticion/json", "Esta conexión ya ha saludado.");
  } else {
    error(*yo, "peticion/json", "Tipo de mensaje desconocido: «" + tipo + "».");
  }
  return std::nullopt;
}

// The handlers hold `this`, so this object must outlive whatever serves the routes. Each one
// verifies the token and compares the account with the park in the path before it reads the body
// or the store.
std::vector<Ruta> Registros::rutas() {
  return {
      {"POST", "/parques/:uid/lote",
       [this](const Peticion& p) {
         auto id = verificar_(p.token);
         if (id.uid != p.params.at("uid")) throw PERMISO;
         nlohmann::json j;
         const auto lectura = leerJson(p.cuerpo, j);
         if (lectura == LecturaJson::DemasiadoHondo) throw Fallo{400, "peticion/json", TEXTO_JSON_HONDO};
         if (lectura != LecturaJson::Bien) throw Fallo{400, "peticion/json", "El cuerpo no es JSON válido."};
         Lote lote = leerLote(j, false);
         auto r = aplicar(id.uid, p.params.at("uid"), lote);
         return respuestaJson({{"etiqueta", lote.etiqueta.empty() ? nlohmann::json() : nlohmann::json(lote.etiqueta)},
                               {"actualizado", r.actualizado},
                               {"repetido", r.repetido}});
       }},
      {"GET", "/parques/:uid/:coleccion",
       [this](const Peticion& p) {
         auto id = verificar_(p.token);
         if (id.uid != p.params.at("uid")) throw PERMISO;
         // consultar checks the collection name; the bounds are parsed before it runs, so a bad
         // number is reported first.
         auto docs = consultar(id.uid, p.params.at("uid"), p.params.at("coleccion"), leerLimite(p.consulta, "desde"),
                               leerLimite(p.consulta, "hasta"));
         nlohmann::json lista = nlohmann::json::array();
         for (const auto& d : docs) lista.push_back(docJson(d));
         return respuestaJson({{"docs", std::move(lista)}});
       }},
      {"GET", "/parques/:uid/:coleccion/:id",
       [this](const Peticion& p) {
         auto id = verificar_(p.token);
         if (id.uid != p.params.at("uid")) throw PERMISO;
         coleccionConocida(p.params.at("coleccion"));
         revisarId(p.params.at("id"));
         // The store is read directly here, so the name and the id have to be checked in the two
         // lines before. m_ is not taken: a single read has no later changes to line up with,
         // unlike a snapshot.
         auto d = almacen_.documento(id.uid, p.params.at("coleccion"), p.params.at("id"));
         if (!d) throw Fallo{404, "datos/no-existe", "El documento no existe."};
         return respuestaJson({{"doc", docJson(*d)}});
       }},
  };
}

}  // namespace quelmo
