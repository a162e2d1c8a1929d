#include "cobros.h"

#include <algorithm>
#include <functional>

#include <quelmo/fiestas.hpp>

#include "cripto.h"
#include "cuentas.h"
#include "funciones.h"
#include "registro.h"
#include "registros.h"
#include "stripe.h"
#include "tiempo.h"

namespace quelmo {

namespace {

using nlohmann::json;

// The server's own collection beside each park's records. Devices cannot name it: the records
// service answers every collection outside its table with datos/coleccion.
const std::string PRIVADO = "_cobros";
// Links by key, whatever the park: under a park id no account can have (uids are 28 letters
// and digits).
const std::string ENLACES_UID = "_cobros";
const std::string ENLACES = "enlaces";
const std::string AVISOS = "avisos";

constexpr std::int64_t IMPORTE_MINIMO = 100;       // 1 €
constexpr std::int64_t IMPORTE_MAXIMO = 1000000;   // 10.000 €
constexpr std::size_t CONCEPTO_MAXIMO = 200;

const FalloFuncion SIN_STRIPE{"FAILED_PRECONDITION", "sin_stripe"};
const FalloFuncion IMPORTE{"INVALID_ARGUMENT", "importe"};
const FalloFuncion NO_EXISTE{"NOT_FOUND", "no_existe"};

const Fallo ENLACE_DESCONOCIDO{404, "cobros/enlace", "Este enlace de pago no existe."};
const Fallo ENLACE_PAGADO{409, "cobros/pagado", "Este enlace ya está pagado."};
const Fallo ENLACE_CADUCADO{409, "cobros/caducado", "Este enlace ya no vale: el parque ha mandado otro más nuevo."};
const Fallo FIESTA_BORRADA{404, "cobros/fiesta", "Esa fiesta ya no existe."};
const Fallo YA_NO_SE_DEBE{409, "cobros/importe",
                          "La fiesta ya no debe ese importe. Pide al parque un enlace nuevo."};

std::string textoDe(const json& j, const char* campo) {
  auto it = j.is_object() ? j.find(campo) : j.end();
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool siNo(const json& j, const char* campo) {
  auto it = j.is_object() ? j.find(campo) : j.end();
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::int64_t enteroDe(const json& j, const char* campo) {
  auto it = j.is_object() ? j.find(campo) : j.end();
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// The same rule as the records' ids: a party id that could not be a document is no party.
bool idDocumento(const std::string& id) {
  return !id.empty() && id.size() <= 500 && id != "." && id != ".." && id.find('/') == std::string::npos &&
         !llevaControl(id);
}

// Cents asked for: a whole number (12.0 reads as 12), else nothing.
std::optional<std::int64_t> centimos(const json& v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(IMPORTE_MAXIMO) * 10)
      return IMPORTE_MAXIMO + 1;
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (d != d || d < -1e12 || d > 1e12 || d != static_cast<double>(static_cast<std::int64_t>(d))) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::string euros(std::int64_t c) {
  return std::to_string(c / 100) + "," + (c % 100 < 10 ? "0" : "") + std::to_string(c % 100) + " €";
}

class ProveedorPrueba final : public ProveedorCobros {
 public:
  explicit ProveedorPrueba(const Ajustes& a) : a_(a) {}
  const char* nombre() const override { return "prueba"; }
  bool prueba() const override { return true; }

  // Nothing to sign up for: the park is ready at once, and lands on a page that says it is a test.
  std::string conectar(const std::string&, CuentaCobros& cuenta) override {
    cuenta.conectado = cuenta.listo = true;
    return a_.direccionPublica() + "/pago/conectado.html";
  }
  void revisar(CuentaCobros&) override {}

  // Whoever holds the link may pay it: 256 random bits, which the server keeps only as a hash,
  // carried in the fragment so that they reach no log and no Referer.
  EnlaceCreado crearEnlace(const CuentaCobros&, const PedidoEnlace&) override {
    const std::string token = cripto::aleatorio(32);
    return {cripto::huella(token), a_.direccionPublica() + "/pago/#" + token};
  }
  // The link's own record says it is over; nothing else holds it.
  bool caducar(const CuentaCobros&, const std::string&) override { return true; }
  std::optional<AvisoPago> leerAviso(const std::string&, const std::string&) override {
    throw Fallo{404, "peticion/ruta", "Este servidor no recibe avisos de pago: usa la pasarela de prueba."};
  }

 private:
  const Ajustes& a_;  // the running server's: its public address is known once it listens
};

}  // namespace

std::unique_ptr<ProveedorCobros> crearProveedorPrueba(const Ajustes& ajustes) {
  return std::make_unique<ProveedorPrueba>(ajustes);
}

std::unique_ptr<ProveedorCobros> crearProveedor(const Ajustes& ajustes) {
  if (ajustes.cobros.proveedor == "stripe") return stripe::crearProveedorStripe(ajustes);
  return crearProveedorPrueba(ajustes);
}

std::string vueltaPagado(const Ajustes& a) { return a.direccionPublica() + "/vuelta.html?que=pagado"; }
std::string vueltaCancelado(const Ajustes& a) { return a.direccionPublica() + "/vuelta.html"; }
std::string vueltaStripe(const Ajustes& a) { return a.direccionPublica() + "/vuelta.html?que=stripe"; }

Cobros::Cobros(Almacen& almacen, Registros& registros, const Ajustes& ajustes, std::unique_ptr<ProveedorCobros> proveedor)
    : almacen_(almacen), registros_(registros), ajustes_(ajustes), proveedor_(std::move(proveedor)) {}

std::mutex& Cobros::cerrojo(const std::string& parque) {
  return cerrojos_[std::hash<std::string>{}(parque) % cerrojos_.size()];
}

void Cobros::enTurno(const std::string& parque, const std::function<void()>& f) {
  std::lock_guard<std::mutex> l(cerrojo(parque));
  almacen_.porTurno(turno(parque), f);
}

std::optional<json> Cobros::privado(const std::string& uid, const std::string& coleccion, const std::string& id) {
  auto d = almacen_.documento(uid, coleccion, id);
  json j;
  if (!d || leerJson(d->d, j) != LecturaJson::Bien || !j.is_object()) return std::nullopt;
  return j;
}

void Cobros::guardarPrivado(const std::string& uid, const std::string& coleccion, const std::string& id,
                            const json& d) {
  Operacion op;
  op.coleccion = coleccion;
  op.id = id;
  op.d = d.dump(-1, ' ', false, json::error_handler_t::replace);
  almacen_.aplicarLote(uid, "", {op}, ahoraMs());
}

CuentaCobros Cobros::cuentaDe(const std::string& parque) {
  CuentaCobros c;
  c.proveedor = proveedor_->nombre();
  auto j = privado(parque, PRIVADO, "cuenta");
  // An account of another provider (the server changed provider) is no account here.
  if (!j || textoDe(*j, "proveedor") != c.proveedor) return c;
  c.cuenta = textoDe(*j, "cuenta");
  c.conectado = siNo(*j, "conectado");
  c.listo = siNo(*j, "listo");
  return c;
}

void Cobros::guardarCuenta(const std::string& parque, const CuentaCobros& c) {
  guardarPrivado(parque, PRIVADO, "cuenta",
                 {{"proveedor", c.proveedor}, {"cuenta", c.cuenta}, {"conectado", c.conectado}, {"listo", c.listo}});
}

void Cobros::publicarEstado(const std::string& parque, const CuentaCobros& c) {
  const json d = {{"conectado", c.conectado}, {"listo", c.listo}};
  if (auto actual = privado(parque, "estado", "cobros"); actual && *actual == d) return;
  // Through the records service, so the settings screen of every device hears it.
  const json lote = {{"ops", json::array({{{"op", "set"}, {"coleccion", "estado"}, {"id", "cobros"}, {"d", d.dump()}}})}};
  registros_.aplicarServidor(parque, Registros::leerLote(lote, true));
}

std::int64_t Cobros::pendiente(const std::string& parque, const json& fiesta) {
  // A cancelled party is left out of what is still to be collected.
  if (siNo(fiesta, "cancelada")) return 0;
  json paquetes = json::array();
  if (auto catalogo = privado(parque, "config", "catalogo"))
    if (auto p = catalogo->find("paquetes"); p != catalogo->end() && p->is_array()) paquetes = *p;
  return fiestas::pendienteFiesta(fiesta, paquetes);
}

json Cobros::conectarStripe(const std::string& parque) {
  std::lock_guard<std::mutex> l(cerrojo(parque));
  CuentaCobros c = cuentaDe(parque);
  std::string url;
  try {
    url = proveedor_->conectar(parque, c);
  } catch (...) {
    // An account made before the step that failed is kept, so the next try goes on with it.
    guardarCuenta(parque, c);
    publicarEstado(parque, c);
    throw;
  }
  guardarCuenta(parque, c);
  publicarEstado(parque, c);
  return {{"url", url}};
}

json Cobros::estadoStripe(const std::string& parque) {
  std::lock_guard<std::mutex> l(cerrojo(parque));
  CuentaCobros c = cuentaDe(parque);
  proveedor_->revisar(c);
  guardarCuenta(parque, c);
  publicarEstado(parque, c);
  return {{"listo", c.listo}, {"prueba", proveedor_->prueba()}};
}

json Cobros::crearEnlacePago(const std::string& parque, const json& data) {
  if (!data.is_object()) throw FalloFuncion{"INVALID_ARGUMENT", "datos"};
  const auto pedido = data.contains("importe") ? centimos(data["importe"]) : std::nullopt;
  if (!pedido || *pedido < IMPORTE_MINIMO || *pedido > IMPORTE_MAXIMO) throw IMPORTE;
  const std::string fiesta = textoDe(data, "fiesta");
  if (!idDocumento(fiesta)) throw NO_EXISTE;

  std::lock_guard<std::mutex> l(cerrojo(parque));
  auto registro = privado(parque, "fiestas", fiesta);
  if (!registro) throw NO_EXISTE;

  CuentaCobros c = cuentaDe(parque);
  if (!c.listo && c.conectado) {
    // The park may have finished signing up without telling the program yet.
    proveedor_->revisar(c);
    guardarCuenta(parque, c);
    publicarEstado(parque, c);
  }
  if (!c.listo) throw SIN_STRIPE;

  // Never more than what is still owed, as the server's copy of the party says now.
  const std::int64_t importe = std::min(*pedido, pendiente(parque, *registro));
  if (importe < IMPORTE_MINIMO) throw IMPORTE;

  const std::string cumple = fiestas::nombreFiesta(*registro);
  std::string concepto = cortarUtf8(recortar(sinControl(textoDe(data, "concepto"))), CONCEPTO_MAXIMO);
  if (concepto.empty()) concepto = "Fiesta de " + cumple;

  // The earlier link of this party ends first: two live links could both be paid.
  const std::string puntero = "fiesta:" + fiesta;
  if (auto anterior = privado(parque, PRIVADO, puntero)) {
    const std::string clave = textoDe(*anterior, "enlace");
    auto enlace = clave.empty() ? std::nullopt : privado(ENLACES_UID, ENLACES, clave);
    if (enlace && textoDe(*enlace, "estado") == "abierto") {
      if (!proveedor_->caducar(c, clave)) {
        registrar("No se ha podido cerrar el enlace de pago anterior de una fiesta: no se hace otro.");
        throw FalloFuncion{"INTERNAL", "interno"};
      }
      (*enlace)["estado"] = "caducado";
      guardarPrivado(ENLACES_UID, ENLACES, clave, *enlace);
    }
  }

  const EnlaceCreado creado = proveedor_->crearEnlace(
      c, PedidoEnlace{parque, fiesta, concepto, importe, vueltaPagado(ajustes_), vueltaCancelado(ajustes_)});
  const json enlace = {{"parque", parque},       {"fiesta", fiesta},     {"importe", importe},
                       {"concepto", concepto},   {"cumple", cumple},     {"estado", "abierto"},
                       {"proveedor", c.proveedor}, {"cuenta", c.cuenta}, {"creado", ahoraMs()}};
  const json apunte = {{"enlace", creado.clave}};
  // The link and the party's pointer to it together: a link nobody points at would never be ended.
  std::vector<Operacion> opsEnlace(1), opsPuntero(1);
  opsEnlace[0].coleccion = ENLACES;
  opsEnlace[0].id = creado.clave;
  opsEnlace[0].d = enlace.dump(-1, ' ', false, json::error_handler_t::replace);
  opsPuntero[0].coleccion = PRIVADO;
  opsPuntero[0].id = puntero;
  opsPuntero[0].d = apunte.dump();
  const std::string sin;
  almacen_.aplicarLotes({LoteDe{&ENLACES_UID, &sin, &opsEnlace}, LoteDe{&parque, &sin, &opsPuntero}}, ahoraMs());
  registrar(std::string("Enlace de pago nuevo (") + proveedor_->nombre() + ") de " + euros(importe) + ".");
  return {{"url", creado.url}, {"importe", importe}};
}

std::string Cobros::enlaceSenalBloqueado(const std::string& parque, const std::string& fiesta, std::int64_t importe,
                                        const std::string& concepto, const std::string& pagado,
                                        const std::string& cancelado) {
  CuentaCobros c = cuentaDe(parque);
  if (!c.listo) throw SIN_STRIPE;
  const EnlaceCreado creado = proveedor_->crearEnlace(c, PedidoEnlace{parque, fiesta, concepto, importe, pagado, cancelado});
  const json enlace = {{"parque", parque},     {"fiesta", fiesta},       {"importe", importe},
                       {"concepto", concepto}, {"estado", "abierto"},    {"proveedor", c.proveedor},
                       {"cuenta", c.cuenta},   {"creado", ahoraMs()},    {"vueltaPagado", pagado},
                       {"vueltaCancelado", cancelado}};
  std::vector<Operacion> opsEnlace(1), opsPuntero(1);
  opsEnlace[0].coleccion = ENLACES;
  opsEnlace[0].id = creado.clave;
  opsEnlace[0].d = enlace.dump(-1, ' ', false, json::error_handler_t::replace);
  opsPuntero[0].coleccion = PRIVADO;
  opsPuntero[0].id = "fiesta:" + fiesta;
  opsPuntero[0].d = json({{"enlace", creado.clave}}).dump();
  const std::string sin;
  almacen_.aplicarLotes({LoteDe{&ENLACES_UID, &sin, &opsEnlace}, LoteDe{&parque, &sin, &opsPuntero}}, ahoraMs());
  registrar(std::string("Enlace de señal de una reserva web (") + proveedor_->nombre() + ") de " + euros(importe) + ".");
  return creado.url;
}

bool Cobros::confirmar(const PagoRecibido& pago) {
  // In the turn, not only under this server's lock: the same notification may reach two servers
  // at once, and a late deposit may move its party into a room another server is booking.
  bool hecho = false;
  enTurno(pago.parque, [&] { hecho = confirmarBloqueado(pago); });
  return hecho;
}

bool Cobros::confirmarBloqueado(const PagoRecibido& pago) {
  const std::string huella = cripto::huella(pago.id).substr(0, 40);
  const std::string marca = "pago:" + huella;
  if (privado(pago.parque, PRIVADO, marca)) return false;
  const std::int64_t ahora = ahoraMs();

  auto registro = idDocumento(pago.fiesta) ? privado(pago.parque, "fiestas", pago.fiesta) : std::nullopt;
  std::string cumple = registro ? fiestas::nombreFiesta(*registro) : pago.cumple;
  json ops = json::array();
  if (registro) {
    json entradas = json::array();
    auto pagos = registro->find("pagos");
    const bool lista = pagos != registro->end() && pagos->is_array();
    // An older record with only `pagado` keeps that amount as its own first entry.
    if (!lista)
      for (auto e : fiestas::pagosDe(*registro)) {
        e["id"] = "pagado-antes";
        entradas.push_back(std::move(e));
      }
    json entrada = {{"id", pago.id}, {"en", ahora}, {"metodo", "online"}, {"importe", pago.importe}, {"quien", ""}};
    if (pago.prueba) entrada["prueba"] = true;
    entradas.push_back(std::move(entrada));
    if (lista || pagos == registro->end())
      ops.push_back({{"op", "unir"}, {"coleccion", "fiestas"}, {"id", pago.fiesta}, {"campo", "pagos"}, {"entradas", entradas}});
    else  // `pagos` there but not a list: nothing can be added to it, so the list is written whole
      ops.push_back({{"op", "cambiar"}, {"coleccion", "fiestas"}, {"id", pago.fiesta}, {"campos", {{"pagos", entradas}}}});
    auto pagado = registro->find("pagado");
    if (pagado == registro->end() || pagado->is_number()) {
      ops.push_back({{"op", "sumar"}, {"coleccion", "fiestas"}, {"id", pago.fiesta}, {"campos", {{"pagado", pago.importe}}}});
    } else {
      // `pagado` written as text by something older: it cannot be added to, so it is set.
      const std::int64_t antes = lector::leerCentimos(*registro, "pagado");
      ops.push_back({{"op", "cambiar"}, {"coleccion", "fiestas"}, {"id", pago.fiesta},
                     {"campos", {{"pagado", antes + pago.importe}}}});
    }
    if (alPagarFiesta)
      if (json campos = alPagarFiesta(pago.parque, *registro); campos.is_object() && !campos.empty())
        ops.push_back({{"op", "cambiar"}, {"coleccion", "fiestas"}, {"id", pago.fiesta}, {"campos", campos}});
  } else {
    // The money came in all the same: the sale keeps it in the till and the reports.
    registrar("Pago online de una fiesta que ya no existe: se apunta solo la venta.");
  }
  json venta = {{"id", "online-" + huella}, {"hora", ahora},       {"cajero", ""},
                {"total", pago.importe},    {"metodo", "online"},  {"modulo", "Fiestas"},
                {"quien", recortar("Pago online " + cumple)},      {"fiesta", pago.fiesta}};
  if (pago.prueba) venta["prueba"] = true;
  ops.push_back({{"op", "set"}, {"coleccion", "ventas"}, {"id", "online-" + huella},
                 {"d", venta.dump(-1, ' ', false, json::error_handler_t::replace)}, {"t", ahora}});
  registros_.aplicarServidor(pago.parque, Registros::leerLote({{"etiqueta", "cobro-" + huella}, {"ops", ops}}, true));

  guardarPrivado(pago.parque, PRIVADO, marca, {{"en", ahora}, {"importe", pago.importe}, {"fiesta", pago.fiesta}});
  if (!pago.enlace.empty())
    if (auto enlace = privado(ENLACES_UID, ENLACES, pago.enlace)) {
      (*enlace)["estado"] = "pagado";
      guardarPrivado(ENLACES_UID, ENLACES, pago.enlace, *enlace);
    }
  registrar(std::string("Pago online apuntado") + (pago.prueba ? " (de prueba)" : "") + ": " + euros(pago.importe) + ".");
  return true;
}

std::vector<Ruta> Cobros::rutas() {
  // Which provider, and whether its payments are a test: the settings card says so to the owner
  // before anyone pays. It tells nothing of any park.
  Ruta modo{"GET", "/cobros/modo", [this](const Peticion&) {
              return respuestaJson({{"prueba", proveedor_->prueba()}, {"proveedor", proveedor_->nombre()}});
            }};
  // Only the active provider's way in: with Stripe set, the test checkout takes no payment.
  if (std::string(proveedor_->nombre()) == "prueba")
    return {
        modo,
        {"POST", "/cobros/prueba/ver", [this](const Peticion& p) { return verPrueba(p); }},
        {"POST", "/cobros/prueba/pagar", [this](const Peticion& p) { return pagarPrueba(p); }},
    };
  return {modo, {"POST", "/cobros/stripe", [this](const Peticion& p) { return aviso(p); }}};
}

json Cobros::ultimoAviso() {
  auto a = privado(ENLACES_UID, AVISOS, "ultimo");
  return a ? *a : json();
}

Respuesta Cobros::aviso(const Peticion& p) {
  const json recibido = {{"recibido", true}};
  auto a = proveedor_->leerAviso(p.firma, p.cuerpo);
  // Authentic from here on: the maker's portal shows when the provider last spoke, and of what.
  {
    json ev;
    const std::string tipo = leerJson(p.cuerpo, ev) == LecturaJson::Bien ? textoDe(ev, "type") : "";
    guardarPrivado(ENLACES_UID, AVISOS, "ultimo", {{"en", ahoraMs()}, {"tipo", cortarUtf8(sinControl(tipo), 100)}});
  }
  if (!a) return respuestaJson(recibido);
  auto enlace = privado(ENLACES_UID, ENLACES, a->clave);
  // The park's own account also tells of payments made elsewhere: only this server's links count.
  if (!enlace) return respuestaJson(recibido);
  const std::string parque = textoDe(*enlace, "parque");
  if (!a->cuenta.empty() && a->cuenta != textoDe(*enlace, "cuenta")) {
    registrar("Aviso de pago de Stripe de otra cuenta que la del enlace: no se apunta.");
    return respuestaJson(recibido);
  }
  if (a->moneda != "eur" || a->importe <= 0) {
    registrar("Aviso de pago de Stripe en otra moneda o sin importe: no se apunta.");
    return respuestaJson(recibido);
  }
  if (a->importe != enteroDe(*enlace, "importe"))
    registrar("El importe pagado no es el del enlace: se apunta el que dice Stripe.");
  confirmar(PagoRecibido{parque, textoDe(*enlace, "fiesta"), a->clave, a->importe, a->prueba,
                         textoDe(*enlace, "cumple"), a->clave});
  return respuestaJson(recibido);
}

namespace {

// Where a link returns the family: the address the server stored with it (a web booking's
// deposit goes back to the booking page), else the return page.
std::string vueltaDe(const json& enlace, const char* campo, std::string porDefecto) {
  std::string propia = textoDe(enlace, campo);
  return propia.empty() ? porDefecto : propia;
}

// The link a test checkout call names: the token from the page's address.
std::string claveDePrueba(const Peticion& p) {
  const json j = cuerpoJson(p);
  const std::string token = campoTexto(j, "enlace");
  if (token.empty() || token.size() > 100) throw ENLACE_DESCONOCIDO;
  return cripto::huella(token);
}

}  // namespace

Respuesta Cobros::verPrueba(const Peticion& p) {
  const std::string clave = claveDePrueba(p);
  auto enlace = privado(ENLACES_UID, ENLACES, clave);
  if (!enlace || textoDe(*enlace, "proveedor") != "prueba") throw ENLACE_DESCONOCIDO;
  const std::string parque = textoDe(*enlace, "parque");
  std::string estado = textoDe(*enlace, "estado");
  const std::string fiesta = textoDe(*enlace, "fiesta");
  if (estado == "abierto" && !(idDocumento(fiesta) && almacen_.documento(parque, "fiestas", fiesta))) estado = "sin-fiesta";
  std::string nombre;
  if (auto datos = privado(parque, "config", "parque")) nombre = textoDe(*datos, "nombre");
  return respuestaJson({{"parque", nombre},
                        {"concepto", textoDe(*enlace, "concepto")},
                        {"importe", enteroDe(*enlace, "importe")},
                        {"estado", estado},
                        {"prueba", true},
                        {"vuelta", {{"pagado", vueltaDe(*enlace, "vueltaPagado", vueltaPagado(ajustes_))},
                                    {"cancelado", vueltaDe(*enlace, "vueltaCancelado", vueltaCancelado(ajustes_))}}}});
}

Respuesta Cobros::pagarPrueba(const Peticion& p) {
  const std::string clave = claveDePrueba(p);
  auto enlace = privado(ENLACES_UID, ENLACES, clave);
  if (!enlace || textoDe(*enlace, "proveedor") != "prueba") throw ENLACE_DESCONOCIDO;
  const std::string parque = textoDe(*enlace, "parque");
  enTurno(parque, [&] {
    enlace = privado(ENLACES_UID, ENLACES, clave);  // again, in the park's turn
    if (!enlace) throw ENLACE_DESCONOCIDO;
    const std::string estado = textoDe(*enlace, "estado");
    if (estado == "pagado") throw ENLACE_PAGADO;
    if (estado != "abierto") throw ENLACE_CADUCADO;
    const std::string fiesta = textoDe(*enlace, "fiesta");
    auto registro = idDocumento(fiesta) ? privado(parque, "fiestas", fiesta) : std::nullopt;
    if (!registro) throw FIESTA_BORRADA;
    const std::int64_t importe = enteroDe(*enlace, "importe");
    // Paid at the desk in the meantime: this link would now ask too much.
    if (pendiente(parque, *registro) < importe) throw YA_NO_SE_DEBE;
    confirmarBloqueado(PagoRecibido{parque, fiesta, "prueba-" + clave.substr(0, 32), importe, true,
                                    textoDe(*enlace, "cumple"), clave});
  });
  return respuestaJson({{"vuelta", vueltaDe(*enlace, "vueltaPagado", vueltaPagado(ajustes_))}});
}

}  // namespace quelmo
