/*
 * Handles account creation, sign-in, sessions and password resets, and holds the JSON and text
 * helpers that other code shares. Handlers refuse by throwing Fallo. A session token is sent once,
 * in the reply of abrirSesion, and stored only as a hash; verificar hashes the token presented to
 * find the session and guards yo and nombre. A reset takes two calls: recuperar stores a hashed
 * code and mails the link, then nuevaClave uses the code up. Limits also work in pairs,
 * comprobarLimite before the work and anotarIntento to count, both on the same store counters.
 */
#include "cuentas.h"

#include <mutex>
#include <stdexcept>

#include "cripto.h"
#include "registro.h"
#include "tiempo.h"

namespace quelmo {

namespace paginas {
std::string_view buscar(std::string_view nombre);
}

namespace {

// Rate limits, counted in the store so that a restart does not reset them (0: not counted that
// way). Sign-in counts failures: per e-mail address and client address together, so a stranger
// guessing cannot lock the owner out, with a per-address ceiling far above it against guessing
// from many places. Reset and account creation count every request.
struct Limite {
  // Both the name limite searches for and the first part of the stored counter keys.
  const char* que;
  int porPar;     // per e-mail address and client address
  int porCorreo;  // per e-mail address
  int porIp;      // per client address
  // A sliding window: attempts older than this no longer count.
  std::int64_t ventanaMs;
};
// With `entrar`, a client that failed 5 times on one address is refused there, but can try other
// addresses until it reaches 20 failures in all.
constexpr Limite LIMITES[] = {
    {"entrar", 5, 100, 20, 15LL * 60 * 1000},
    {"recuperar", 0, 3, 10, 60LL * 60 * 1000},
    {"crear", 0, 0, 20, 60LL * 60 * 1000},
};

// An unknown name is a mistake in the calling code, hence logic_error and not a Fallo meant for
// the client.
const Limite& limite(const char* que) {
  for (const auto& l : LIMITES)
    if (std::string_view(l.que) == que) return l;
  throw std::logic_error("límite desconocido");
}

// Session use is written at most once an hour: a read-only request should not cost a write.
constexpr std::int64_t TOQUE_SESION_MS = 3600LL * 1000;
// In characters, as largoUtf8 counts them. The text of NOMBRE_LARGO repeats the number, so change
// both together.
constexpr std::size_t NOMBRE_MAXIMO = 100;

const Fallo CORREO_NO_VALIDO{400, "auth/invalid-email", "Ese correo no parece válido."};
const Fallo FALTA_CLAVE{400, "auth/missing-password", "Falta la contraseña."};
const Fallo CLAVE_DEBIL{400, "auth/weak-password", "La contraseña tiene que tener al menos 6 caracteres."};
// entrar gives this one answer for an unknown address and for a wrong password.
const Fallo CREDENCIAL{401, "auth/invalid-credential", "El correo o la contraseña no son correctos."};
const Fallo CORREO_USADO{409, "auth/email-already-in-use", "Ya hay una cuenta con ese correo. Entra con ella."};
const Fallo SIN_CUENTA{404, "auth/user-not-found", "No hay ninguna cuenta con ese correo."};
const Fallo TOKEN_MALO{401, "auth/invalid-user-token", "La sesión no es válida. Vuelve a entrar con tu cuenta."};
const Fallo TOKEN_CADUCADO{401, "auth/user-token-expired", "La sesión ha caducado. Vuelve a entrar con tu cuenta."};
// Covers malformed, unknown and already used codes alike; only an expired one gets its own answer.
const Fallo CODIGO_MALO{400, "auth/invalid-action-code",
                        "Este enlace ya no vale (solo se puede usar una vez). Pide otro."};
const Fallo CODIGO_CADUCADO{400, "auth/expired-action-code", "El enlace ha caducado. Pide otro."};
const Fallo NOMBRE_LARGO{400, "auth/invalid-display-name", "El nombre es demasiado largo (máximo 100 caracteres)."};
const Fallo NOMBRE_CONTROL{400, "auth/invalid-display-name",
                           "El nombre no puede llevar saltos de línea ni otros caracteres de control."};

// Fields are picked one by one so that the password hash stays out of replies.
nlohmann::json cuentaJson(const Cuenta& c) { return {{"uid", c.uid}, {"correo", c.correo}, {"nombre", c.nombre}}; }

// The password is not trimmed, so blanks count. Length is in characters: "ñandú" takes 7 bytes but
// has 5 characters and is refused.
void revisarClaveNueva(const std::string& clave) {
  if (clave.empty()) throw FALTA_CLAVE;
  if (largoUtf8(clave) < 6) throw CLAVE_DEBIL;
}

// Trimming comes first, so a line break at the end is dropped while one in the middle is refused.
// A missing name gives "" and is accepted.
std::string revisarNombre(const nlohmann::json& j) {
  std::string n = recortar(campoTexto(j, "nombre"));
  if (largoUtf8(n) > NOMBRE_MAXIMO) throw NOMBRE_LARGO;
  // The name goes into the reset mail: a line break there would write lines of its own.
  if (llevaControl(n)) throw NOMBRE_CONTROL;
  return n;
}

}  // namespace

// ---- Shared helpers -----------------------------------------------------------------------------

nlohmann::json cuerpoJson(const Peticion& p) {
  // Callers may rely on getting an object: valid JSON of another kind, such as an array, is
  // refused with 400.
  nlohmann::json j;
  const auto lectura = leerJson(p.cuerpo, j);
  if (lectura == LecturaJson::DemasiadoHondo) throw Fallo{400, "peticion/json", TEXTO_JSON_HONDO};
  if (lectura != LecturaJson::Bien || !j.is_object()) throw Fallo{400, "peticion/json", "El cuerpo no es JSON válido."};
  return j;
}

// Missing and null both read as "", leaving the caller to decide whether that is an error; a value
// of another type is refused. j must be an object, as cuerpoJson ensures.
std::string campoTexto(const nlohmann::json& j, const char* nombre) {
  auto it = j.find(nombre);
  if (it == j.end() || it->is_null()) return "";
  if (!it->is_string()) throw Fallo{400, "peticion/json", std::string("El campo «") + nombre + "» tiene que ser texto."};
  return it->get<std::string>();
}

// Strips ASCII blanks only; a non-breaking space stays.
std::string recortar(const std::string& s) {
  const char* espacios = " \t\r\n\f\v";
  auto a = s.find_first_not_of(espacios);
  if (a == std::string::npos) return "";
  auto b = s.find_last_not_of(espacios);
  return s.substr(a, b - a + 1);
}

// Changes ASCII letters only, whatever the locale, so the bytes of "É" stay as they are. The
// result is the key accounts are found by: with another rule, addresses already stored could stop
// matching.
std::string minusculas(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

namespace {
// Bytes of the control character starting at s[i] (0 when there is none).
std::size_t controlEn(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x20 || c == 0x7F) return 1;
  // Bytes past the end read as 0, which fits no sequence below, so a character cut off at the end
  // is neither matched nor read beyond.
  const auto c1 = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
  const auto c2 = i + 2 < s.size() ? static_cast<unsigned char>(s[i + 2]) : 0;
  if (c == 0xC2 && c1 >= 0x80 && c1 <= 0x9F) return 2;                 // U+0080–U+009F
  if (c == 0xE2 && c1 == 0x80 && (c2 == 0xA8 || c2 == 0xA9)) return 3;  // U+2028, U+2029
  return 0;
}
}  // namespace

// Stepping byte by byte gives no false match in valid UTF-8: continuation bytes lie between 0x80
// and 0xBF, and none of the tests accepts such a first byte.
bool llevaControl(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (controlEn(s, i)) return true;
  return false;
}

// Each control character becomes one space whatever its length: the three bytes of U+2028 give one
// space, a CRLF gives two.
std::string sinControl(std::string_view s) {
  std::string salida;
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t n = controlEn(s, i)) {
      salida += ' ';
      i += n;
    } else {
      salida += s[i++];
    }
  }
  return salida;
}

// Continuation bytes have the form 10xxxxxx; counting the others counts code points.
std::size_t largoUtf8(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Cuts just before the first byte of character n + 1, never inside a character. For "añb" and n =
// 2, "b" starts at byte 3 with two characters counted, so the first 3 bytes, "añ", are kept.
std::string cortarUtf8(const std::string& s, std::size_t n) {
  std::size_t cuenta = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (cuenta == n) return s.substr(0, i);
      ++cuenta;
    }
  }
  return s;
}

// A plausibility check, not the full address grammar. The size is in bytes, and a domain without a
// dot, such as localhost, is refused.
bool correoValido(const std::string& correo) {
  if (correo.size() < 3 || correo.size() > 254) return false;
  auto arroba = correo.find('@');
  if (arroba == std::string::npos || arroba == 0 || correo.find('@', arroba + 1) != std::string::npos) return false;
  std::string dominio = correo.substr(arroba + 1);
  if (dominio.empty() || dominio.front() == '.' || dominio.back() == '.' || dominio.find('.') == std::string::npos)
    return false;
  // Blanks, control characters and marks that delimit or quote addresses in a mail header are
  // refused, since the address later becomes Carta::para. Bytes above 0x7F pass.
  for (unsigned char c : correo)
    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == '\\') return false;
  return true;
}

// ---- Accounts -----------------------------------------------------------------------------------

Cuentas::Cuentas(Almacen& almacen, Cartero& cartero, const Ajustes& ajustes, AlRevocar alRevocar)
    : almacen_(almacen), cartero_(cartero), ajustes_(ajustes), alRevocar_(std::move(alRevocar)) {}

// The handlers capture this object, which must outlive the routing table.
std::vector<Ruta> Cuentas::rutas() {
  return {
      // The three that hash a password run on the hashing pool.
      {"POST", "/auth/crear", [this](const Peticion& p) { return crear(p); }, true},
      {"POST", "/auth/entrar", [this](const Peticion& p) { return entrar(p); }, true},
      {"GET", "/auth/yo", [this](const Peticion& p) { return yo(p); }},
      {"POST", "/auth/nombre", [this](const Peticion& p) { return nombre(p); }},
      {"POST", "/auth/salir", [this](const Peticion& p) { return salir(p); }},
      {"POST", "/auth/recuperar", [this](const Peticion& p) { return recuperar(p); }},
      {"POST", "/auth/nueva-clave", [this](const Peticion& p) { return nuevaClave(p); }, true},
      {"GET", "/auth/nueva-clave",
       [this](const Peticion& p) { return pagina(p, "nueva-clave.html", "text/html; charset=utf-8"); }},
      {"GET", "/auth/nueva-clave.js",
       [this](const Peticion& p) { return pagina(p, "nueva-clave.js", "text/javascript; charset=utf-8"); }},
      {"GET", "/auth/nueva-clave.css",
       [this](const Peticion& p) { return pagina(p, "nueva-clave.css", "text/css; charset=utf-8"); }},
  };
}

// Expiry is by idle time: sesionMs counts from the last recorded use, not from sign-in. A session
// whose account is gone is refused as an invalid token.
Identidad Cuentas::verificar(const std::string& token) {
  if (token.empty() || token.size() > 200) throw TOKEN_MALO;
  const std::string h = cripto::huella(token);
  auto s = almacen_.sesion(h);
  if (!s) throw TOKEN_MALO;
  const auto ahora = ahoraMs();
  if (ahora - s->usado > ajustes_.sesionMs) {
    almacen_.borrarSesion(h);
    throw TOKEN_CADUCADO;
  }
  auto c = almacen_.cuentaPorUid(s->uid);
  if (!c) throw TOKEN_MALO;
  // A use 59 minutes after the recorded one is not written, so expiry still counts from the older
  // time and can come up to an hour early. sesionMs has to stay well above this hour for active
  // sessions to be renewed.
  if (ahora - s->usado > TOQUE_SESION_MS) almacen_.usarSesion(h, s->uid, ahora);
  return Identidad{c->uid, c->correo, h};
}

// Shared by crear and entrar. The clear token appears only in this reply and cannot be recovered
// from the store.
Respuesta Cuentas::abrirSesion(const Cuenta& c) {
  const std::string token = cripto::aleatorio(32);
  almacen_.crearSesion(cripto::huella(token), c.uid, ahoraMs());
  auto j = cuentaJson(c);
  j["token"] = token;
  return respuestaJson(j);
}

Respuesta Cuentas::crear(const Peticion& p) {
  auto j = cuerpoJson(p);
  const std::string correo = recortar(campoTexto(j, "correo"));
  const std::string clave = campoTexto(j, "clave");
  if (!correoValido(correo)) throw CORREO_NO_VALIDO;
  revisarClaveNueva(clave);
  const std::string nombre = revisarNombre(j);
  Cuenta c;
  c.correo = correo;
  c.correoClave = minusculas(correo);
  // Counted before the address is looked up, so tries on addresses already in use count too. Input
  // refused above does not.
  comprobarLimite("crear", c.correoClave, p.ip);
  anotarIntento("crear", c.correoClave, p.ip);
  // Spares the costly hash when the address is plainly taken.
  if (almacen_.cuentaPorCorreo(c.correoClave)) throw CORREO_USADO;
  c.uid = cripto::nuevoUid();
  c.nombre = nombre;
  c.hash = cripto::hashClave(clave);
  c.creado = c.activo = ahoraMs();
  // Another request may have taken the address while the hash ran, so the store has the last word.
  if (!almacen_.crearCuenta(c)) throw CORREO_USADO;
  registrar("Cuenta nueva " + c.uid);
  return abrirSesion(c);
}

// Only failures are counted, and a success does not clear them. The limit comes before the
// password check, so even the right password gets 429 while a counter is at its ceiling.
Respuesta Cuentas::entrar(const Peticion& p) {
  auto j = cuerpoJson(p);
  const std::string correo = recortar(campoTexto(j, "correo"));
  const std::string clave = campoTexto(j, "clave");
  if (!correoValido(correo)) throw CORREO_NO_VALIDO;
  if (clave.empty()) throw FALTA_CLAVE;
  const std::string clave_correo = minusculas(correo);
  comprobarLimite("entrar", clave_correo, p.ip);
  auto c = almacen_.cuentaPorCorreo(clave_correo);
  // An unknown address costs the same hash check as a known one, so the time of the answer
  // does not tell which addresses have an account.
  const bool bien = c ? cripto::verificarClave(c->hash, clave) : (cripto::verificarClave(hashFicticio(), clave), false);
  if (!bien) {
    anotarIntento("entrar", clave_correo, p.ip);
    throw CREDENCIAL;
  }
  return abrirSesion(*c);
}

Respuesta Cuentas::yo(const Peticion& p) {
  auto id = verificar(p.token);
  auto c = almacen_.cuentaPorUid(id.uid);
  if (!c) throw TOKEN_MALO;
  return respuestaJson(cuentaJson(*c));
}

Respuesta Cuentas::nombre(const Peticion& p) {
  auto id = verificar(p.token);
  auto j = cuerpoJson(p);
  const std::string n = revisarNombre(j);
  almacen_.cambiarNombre(id.uid, n);
  // Read back after the change, so the reply shows what is stored.
  auto c = almacen_.cuentaPorUid(id.uid);
  if (!c) throw TOKEN_MALO;
  return respuestaJson(cuentaJson(*c));
}

Respuesta Cuentas::salir(const Peticion& p) {
  // Signing out always succeeds for the device: a session already gone is signed out too.
  if (!p.token.empty() && p.token.size() <= 200) {
    const std::string h = cripto::huella(p.token);
    // Read before deleting because alRevocar_ needs the session's uid; the callback itself is
    // optional.
    if (auto s = almacen_.sesion(h)) {
      almacen_.borrarSesion(h);
      if (alRevocar_) alRevocar_(s->uid, h);
    }
  }
  return respuestaJson(nlohmann::json::object());
}

namespace {
// The counters a limit keeps for one request, with the ceiling of each.
std::vector<std::pair<std::string, int>> contadores(const Limite& l, const std::string& correoClave,
                                                    const std::string& ip) {
  // The middle part of the key keeps the kinds of counter apart within one limit, and a ceiling of
  // 0 creates no counter: `crear` yields only its `crear:ip:` key.
  const std::string q = l.que;
  std::vector<std::pair<std::string, int>> v;
  if (l.porPar) v.push_back({q + ":par:" + correoClave + "|" + ip, l.porPar});
  if (l.porCorreo) v.push_back({q + ":correo:" + correoClave, l.porCorreo});
  if (l.porIp) v.push_back({q + ":ip:" + ip, l.porIp});
  return v;
}
}  // namespace

// Refuses once any counter has reached its ceiling: after 3 resets for one address, the fourth
// within the hour is refused. It does not count the request itself. Retry-After gives the full
// window, 900 seconds for `entrar`, although the oldest attempt may leave it sooner.
void Cuentas::comprobarLimite(const char* que, const std::string& correoClave, const std::string& ip) {
  const Limite& l = limite(que);
  const auto desde = ahoraMs() - l.ventanaMs;
  for (const auto& [clave, tope] : contadores(l, correoClave, ip))
    if (almacen_.contarIntentos(clave, desde) >= tope)
      throw Fallo{429, "auth/too-many-requests", "Demasiados intentos. Espera unos minutos y vuelve a probar.",
                  {{"Retry-After", std::to_string(l.ventanaMs / 1000)}}};
}

// Uses the same key builder as comprobarLimite; keys built any other way would never be checked.
void Cuentas::anotarIntento(const char* que, const std::string& correoClave, const std::string& ip) {
  const auto ahora = ahoraMs();
  for (const auto& [clave, tope] : contadores(limite(que), correoClave, ip)) almacen_.anotarIntento(clave, ahora);
}

// Made on first use, and only once even when several threads arrive together. If hashing throws,
// call_once lets the next caller try again. It comes from hashClave, so checking it costs as much
// as checking a real one.
const std::string& Cuentas::hashFicticio() {
  std::call_once(unaFicticia_, [this] { hashFicticio_ = cripto::hashClave(cripto::aleatorio(16)); });
  return hashFicticio_;
}

Respuesta Cuentas::recuperar(const Peticion& p) {
  auto j = cuerpoJson(p);
  const std::string correo = recortar(campoTexto(j, "correo"));
  if (!correoValido(correo)) throw CORREO_NO_VALIDO;
  const std::string clave_correo = minusculas(correo);
  comprobarLimite("recuperar", clave_correo, p.ip);
  // Counted before the lookup, so requests for unknown addresses use up the limit too.
  anotarIntento("recuperar", clave_correo, p.ip);
  auto c = almacen_.cuentaPorCorreo(clave_correo);
  if (!c) throw SIN_CUENTA;
  const std::string codigo = cripto::aleatorio(32);
  almacen_.crearRecuperacion(cripto::huella(codigo), c->uid, ahoraMs() + ajustes_.recuperacionMs);
  // The code goes after the # because browsers do not send that part to the server, which keeps it
  // out of the request for the page.
  const std::string enlace = ajustes_.direccionPublica() + "/auth/nueva-clave#" + codigo;
  Carta carta;
  carta.para = c->correo;
  carta.asunto = "Cambia la contraseña de Quelmo Saltimbo";
  // Names stored before control characters were refused still never break a line of the mail.
  const std::string nombre = sinControl(c->nombre);
  carta.texto = "Hola" + (nombre.empty() ? std::string() : ", " + nombre) + ":\n\n"
                "Para poner una contraseña nueva en la cuenta de Quelmo Saltimbo de " + c->correo +
                ", abre este enlace:\n\n" + enlace + "\n\n"
                "El enlace vale durante una hora y solo se puede usar una vez. Si no lo has pedido tú, "
                "no hagas nada: tu contraseña sigue igual.\n\nQuelmo Studio\n";
  try {
    cartero_.enviar(carta);
  } catch (const std::exception& e) {
    // The log gets the uid and the cause; the client gets a general message.
    registrar(std::string("No se pudo enviar el correo de recuperación de ") + c->uid + ": " + e.what());
    throw Fallo{500, "auth/internal-error", "No se ha podido enviar el correo. Vuelve a intentarlo."};
  }
  return respuestaJson(nlohmann::json::object());
}

Respuesta Cuentas::nuevaClave(const Peticion& p) {
  auto j = cuerpoJson(p);
  const std::string codigo = campoTexto(j, "codigo");
  const std::string clave = campoTexto(j, "clave");
  if (codigo.empty() || codigo.size() > 200) throw CODIGO_MALO;
  const std::string h = cripto::huella(codigo);
  auto r = almacen_.recuperacion(h);
  if (!r) throw CODIGO_MALO;
  if (r->caduca < ahoraMs()) throw CODIGO_CADUCADO;
  // Checked before the code is used up, so after a password that is too short the same link still
  // works.
  revisarClaveNueva(clave);
  // The expensive hash only after the code is known good; the code is used up atomically with
  // the change, so two tabs racing with one link cannot both set a password.
  if (!almacen_.usarRecuperacion(h, cripto::hashClave(clave))) throw CODIGO_MALO;
  registrar("Contraseña cambiada con enlace de recuperación en la cuenta " + r->uid);
  // Called only once the change has gone through, so a refused code revokes nothing.
  if (alRevocar_) alRevocar_(r->uid, "");
  return respuestaJson(nlohmann::json::object());
}

// Serves the files of the reset page; the names are fixed in rutas, not taken from the request.
Respuesta Cuentas::pagina(const Peticion&, const char* archivo, const char* tipo) {
  Respuesta r;
  r.tipo = tipo;
  r.cuerpo = std::string(paginas::buscar(archivo));
  // Tells the browser to send no Referer from this page.
  r.cabeceras.push_back({"Referrer-Policy", "no-referrer"});
  return r;
}

}  // namespace quelmo
