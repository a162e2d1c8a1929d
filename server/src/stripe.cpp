/*
 * Calls Stripe's REST API and turns its signed notifications into payments the server can read.
 * Calls go from ProveedorStripe through Cliente::pedir, which encodes the fields, sends one
 * request and returns the status and parsed JSON; the provider then checks both before using them.
 * Notifications come the other way: leerAviso checks the signature over the raw body, then parses
 * it and returns an AvisoPago for a paid checkout. A failed call travels as std::runtime_error and
 * a refused notification as a Fallo, while caducar and llaveResponde answer with a bool.
 */
#include "stripe.h"

#include <curl/curl.h>
#include <sodium.h>

#include <cctype>
#include <charconv>
#include <mutex>
#include <stdexcept>
#include <string>

#include "cuentas.h"
#include "registro.h"
#include "tiempo.h"

namespace quelmo::stripe {

namespace {

// sodium_bin2hex also writes a closing NUL, so the buffer has n * 2 + 1 places and the last is
// dropped: a 32-byte MAC gives 64 digits.
std::string hex(const unsigned char* datos, std::size_t n) {
  std::string salida(n * 2 + 1, '\0');
  sodium_bin2hex(salida.data(), salida.size(), datos, n);
  salida.pop_back();
  return salida;
}

// The MAC covers t, a dot and the body, fed in pieces so the body is not copied. t is the header's
// own text, not a number printed again: "0012" parses as 12 but is signed as "0012".
std::string hmacHex(std::string_view secreto, std::string_view t, std::string_view cuerpo) {
  crypto_auth_hmacsha256_state estado;
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_init(&estado, reinterpret_cast<const unsigned char*>(secreto.data()), secreto.size());
  crypto_auth_hmacsha256_update(&estado, reinterpret_cast<const unsigned char*>(t.data()), t.size());
  crypto_auth_hmacsha256_update(&estado, reinterpret_cast<const unsigned char*>("."), 1);
  crypto_auth_hmacsha256_update(&estado, reinterpret_cast<const unsigned char*>(cuerpo.data()), cuerpo.size());
  crypto_auth_hmacsha256_final(&estado, mac);
  sodium_memzero(&estado, sizeof estado);
  return hex(mac, sizeof mac);
}

std::string_view recortado(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Ids Stripe gives (acct_…, cs_…) go into request paths: only letters, digits and "_".
bool idStripe(const std::string& id, std::string_view prefijo) {
  if (id.size() <= prefijo.size() || id.size() > 255 || id.compare(0, prefijo.size(), prefijo) != 0) return false;
  // Refusing "/", "?" and "%" keeps an id from changing the path it is joined to. The unsigned
  // char keeps bytes above 127 within the range std::isalnum accepts.
  for (unsigned char c : id)
    if (!std::isalnum(c) && c != '_') return false;
  return true;
}

// A missing field, one of another type and a j that is not an object all give "", so callers have
// one case to test.
std::string texto(const nlohmann::json& j, const char* campo) {
  auto it = j.is_object() ? j.find(campo) : j.end();
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only ever an https address of Stripe's is handed on to a park or a family.
bool esHttps(const std::string& url) { return url.rfind("https://", 0) == 0 && url.size() > 8 && !llevaControl(url); }

// What Stripe said when it refused a call: its error's type, code and message (no keys in them).
std::string motivo(const std::string& que, const RespuestaApi& r) {
  const nlohmann::json e = r.cuerpo.is_object() && r.cuerpo.contains("error") ? r.cuerpo["error"] : nlohmann::json();
  return "Stripe no ha podido " + que + " (HTTP " + std::to_string(r.estado) + " " + texto(e, "type") + " " +
         texto(e, "code") + ": " + cortarUtf8(sinControl(texto(e, "message")), 300) + ")";
}

std::size_t escribir(char* datos, std::size_t tam, std::size_t n, void* destino) {
  static_cast<std::string*>(destino)->append(datos, tam * n);
  return tam * n;
}

}  // namespace

// Recomputes the MAC with hmacHex and looks at the clock last, so FueraDePlazo is reported only
// for a header whose signature matched. An empty secret, no v1 or a t that is not a whole number
// gives Ilegible.
Firma verificarFirma(std::string_view cabecera, std::string_view cuerpo, std::string_view secreto,
                     std::int64_t ahoraS, std::int64_t tolerancia) {
  std::string_view t;
  std::vector<std::string_view> firmas;
  while (!cabecera.empty()) {
    // With no comma left, substr takes the rest and cabecera becomes empty, which ends the loop.
    // "t=5, v1=ab" yields "t=5" and then " v1=ab", trimmed to "v1=ab".
    const auto coma = cabecera.find(',');
    std::string_view pieza = recortado(cabecera.substr(0, coma));
    cabecera = coma == std::string_view::npos ? std::string_view() : cabecera.substr(coma + 1);
    const auto igual = pieza.find('=');
    if (igual == std::string_view::npos) continue;
    const std::string_view clave = pieza.substr(0, igual), valor = pieza.substr(igual + 1);
    if (clave == "t") t = valor;
    else if (clave == "v1") firmas.push_back(valor);  // several while the secret is being rolled
  }
  std::int64_t instante = 0;
  // from_chars must use up the whole of t: "12x" stops early and a number too large for 64 bits
  // sets ec, so both are refused.
  auto [fin, ec] = std::from_chars(t.data(), t.data() + t.size(), instante);
  if (t.empty() || ec != std::errc() || fin != t.data() + t.size() || firmas.empty() || secreto.empty())
    return Firma::Ilegible;
  const std::string esperada = hmacHex(secreto, t, cuerpo);
  bool buena = false;
  for (auto f : firmas)
    if (f.size() == esperada.size() && sodium_memcmp(f.data(), esperada.data(), esperada.size()) == 0) buena = true;
  if (!buena) return Firma::Mala;
  // A genuine notification replayed later is as dangerous as a forged one.
  if (instante < ahoraS - tolerancia || instante > ahoraS + tolerancia) return Firma::FueraDePlazo;
  // Both ends of the window count as in time: with ahoraS 1000 and tolerancia 300, a t of 700 or
  // 1300 gets here and 699 or 1301 does not.
  return Firma::Valida;
}

std::string firmar(std::string_view cuerpo, std::string_view secreto, std::int64_t t) {
  const std::string ts = std::to_string(t);
  return "t=" + ts + ",v1=" + hmacHex(secreto, ts, cuerpo);
}

// Keys are encoded as well as values, so "line_items[0]" goes out as "line_items%5B0%5D" and a
// space as "%20". Order and repeated keys are kept.
std::string formulario(const Campos& campos) {
  auto codificar = [](std::string& salida, const std::string& s) {
    static const char* HEX = "0123456789ABCDEF";
    for (unsigned char c : s) {
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
        salida += static_cast<char>(c);
      } else {
        // High four bits first, then the low four: "[" is 0x5B and becomes "%5B".
        salida += '%';
        salida += HEX[c >> 4];
        salida += HEX[c & 15];
      }
    }
  };
  std::string salida;
  for (const auto& [k, v] : campos) {
    if (!salida.empty()) salida += '&';
    codificar(salida, k);
    salida += '=';
    codificar(salida, v);
  }
  return salida;
}

Cliente::Cliente(std::string base, std::string clave) : base_(std::move(base)), clave_(std::move(clave)) {
  // curl_global_init serves the whole process, so the flag is shared by all instances and a
  // concurrent constructor waits for the first to finish.
  static std::once_flag una;
  std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Fields travel in the body for a POST and in the query otherwise. An HTTP error status is
// returned like a success, for the caller to judge; a throw means that the transfer itself failed.
RespuestaApi Cliente::pedir(const std::string& metodo, const std::string& ruta, const Campos& campos,
                            const std::string& cuenta, const std::string& idempotencia) const {
  const bool post = metodo == "POST";
  std::string url = base_ + ruta;
  if (!post && !campos.empty()) url += "?" + formulario(campos);
  CURL* h = curl_easy_init();
  if (!h) throw std::runtime_error("libcurl no arranca");
  curl_slist* cabeceras = nullptr;
  std::string autorizacion = "Authorization: Bearer " + clave_;
  cabeceras = curl_slist_append(cabeceras, autorizacion.c_str());
  // curl_slist_append has copied the text, so this string can be wiped now and the temporaries
  // below may end with their line.
  sodium_memzero(autorizacion.data(), autorizacion.size());
  cabeceras = curl_slist_append(cabeceras, (std::string("Stripe-Version: ") + VERSION_API).c_str());
  if (!cuenta.empty()) cabeceras = curl_slist_append(cabeceras, ("Stripe-Account: " + cuenta).c_str());
  if (post && !idempotencia.empty()) cabeceras = curl_slist_append(cabeceras, ("Idempotency-Key: " + idempotencia).c_str());
  std::string cuerpo, respuesta;
  if (post) {
    cuerpo = formulario(campos);
    cabeceras = curl_slist_append(cabeceras, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps only this pointer, so cuerpo is declared outside the block to still exist when
    // curl_easy_perform reads it.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, cuerpo.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(cuerpo.size()));
  }
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabeceras);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &escribir);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &respuesta);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back as its 3xx status instead of being followed, so the request and its key
  // go to base_ alone.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The result is tested only after the wipe and clean-up below, so a failed transfer frees the
  // handle and the list too.
  const CURLcode r = curl_easy_perform(h);
  long estado = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &estado);
  // The list holds the key: wipe it before it goes back to the allocator.
  for (curl_slist* c = cabeceras; c; c = c->next) sodium_memzero(c->data, std::char_traits<char>::length(c->data));
  curl_slist_free_all(cabeceras);
  curl_easy_cleanup(h);
  if (r != CURLE_OK) throw std::runtime_error(std::string("Stripe no contesta (") + ruta + "): " + curl_easy_strerror(r));
  RespuestaApi salida;
  salida.estado = estado;
  // A body that is not JSON becomes null instead of an error: the status still reaches the caller
  // and texto finds empty fields.
  if (leerJson(respuesta, salida.cuerpo) != LecturaJson::Bien) salida.cuerpo = nullptr;
  return salida;
}

namespace {

// The key and the webhook secret are copied at construction, while a_ stays a reference, so the
// Ajustes must outlive the provider.
class ProveedorStripe final : public ProveedorCobros {
 public:
  explicit ProveedorStripe(const Ajustes& a)
      : a_(a),
        cliente_(a.cobros.stripeApi, a.cobros.stripeClave),
        secreto_(a.cobros.stripeFirma),
        // A test key moves no money: what it takes is marked like the test checkout's.
        prueba_(a.cobros.stripeClave.rfind("sk_test_", 0) == 0 || a.cobros.stripeClave.rfind("rk_test_", 0) == 0) {}

  const char* nombre() const override { return "stripe"; }
  bool prueba() const override { return prueba_; }

  // Creates an account only while cuenta.cuenta is empty; later calls just ask for a fresh
  // onboarding link. If the link request fails it throws, but cuenta already holds the new id, so
  // a caller that keeps it can retry from there.
  std::string conectar(const std::string& parque, CuentaCobros& cuenta) override {
    if (cuenta.cuenta.empty()) {
      // A Standard account: the park's own, with its own dashboard; payments go straight to it.
      // The idempotency key makes a retried first call give back the same account.
      auto r = cliente_.pedir("POST", "/v1/accounts", {{"type", "standard"}, {"metadata[parque]", parque}}, "",
                              "quelmo-cuenta-" + parque);
      const std::string id = texto(r.cuerpo, "id");
      if (r.estado != 200 || !idStripe(id, "acct_")) throw std::runtime_error(motivo("crear la cuenta del parque", r));
      cuenta.cuenta = id;
      cuenta.conectado = true;
      cuenta.listo = false;
    }
    auto r = cliente_.pedir("POST", "/v1/account_links",
                            {{"account", cuenta.cuenta},
                             {"refresh_url", vueltaStripe(a_)},
                             {"return_url", vueltaStripe(a_)},
                             {"type", "account_onboarding"}});
    const std::string url = texto(r.cuerpo, "url");
    if (r.estado != 200 || !esHttps(url)) throw std::runtime_error(motivo("dar el enlace del alta", r));
    return url;
  }

  // Refreshes conectado and listo from Stripe. An id that fails idStripe, the empty one included,
  // or a 403 or 404 leaves only the provider's name in cuenta, so conectar starts again with a new
  // account request; other statuses throw and leave cuenta untouched.
  void revisar(CuentaCobros& cuenta) override {
    if (!idStripe(cuenta.cuenta, "acct_")) {
      cuenta = CuentaCobros{cuenta.proveedor, "", false, false};
      return;
    }
    auto r = cliente_.pedir("GET", "/v1/accounts/" + cuenta.cuenta);
    if (r.estado == 200) {
      cuenta.conectado = true;
      cuenta.listo = r.cuerpo.is_object() && r.cuerpo.value("charges_enabled", false) == true;
      return;
    }
    if (r.estado == 403 || r.estado == 404) {
      // The park disconnected its account from the platform, or it was removed: start again.
      registrar("La cuenta de Stripe de un parque ya no está conectada: " + motivo("leer la cuenta", r));
      cuenta = CuentaCobros{cuenta.proveedor, "", false, false};
      return;
    }
    throw std::runtime_error(motivo("leer la cuenta del parque", r));
  }

  EnlaceCreado crearEnlace(const CuentaCobros& cuenta, const PedidoEnlace& p) override {
    // unit_amount is in cents and the quantity is 1, so an importe of 1250 asks for 12.50 EUR.
    const Campos campos = {
        {"mode", "payment"},
        {"line_items[0][price_data][currency]", "eur"},
        {"line_items[0][price_data][unit_amount]", std::to_string(p.importe)},
        {"line_items[0][price_data][product_data][name]", p.concepto},
        {"line_items[0][quantity]", "1"},
        {"success_url", p.vueltaPagado},
        {"cancel_url", p.vueltaCancelado},
        {"locale", "es"},
        {"metadata[parque]", p.parque},
        {"metadata[fiesta]", p.fiesta},
    };
    // A direct charge on the park's own account.
    auto r = cliente_.pedir("POST", "/v1/checkout/sessions", campos, cuenta.cuenta);
    const std::string id = texto(r.cuerpo, "id"), url = texto(r.cuerpo, "url");
    if (r.estado != 200 || !idStripe(id, "cs_") || !esHttps(url))
      throw std::runtime_error(motivo("crear el pago", r));
    return {id, url};
  }

  // True means there is no open session left to end; false means that could not be established.
  // Call failures are logged here instead of reaching the caller.
  bool caducar(const CuentaCobros& cuenta, const std::string& clave) override {
    if (!idStripe(clave, "cs_")) return true;  // never a session of Stripe's: nothing there to end
    try {
      auto r = cliente_.pedir("POST", "/v1/checkout/sessions/" + clave + "/expire", {}, cuenta.cuenta);
      if (r.estado == 200) return true;
      // Refused: already paid or already expired is fine; still open is not.
      auto s = cliente_.pedir("GET", "/v1/checkout/sessions/" + clave, {}, cuenta.cuenta);
      if (s.estado == 200 && s.cuerpo.is_object() && texto(s.cuerpo, "status") != "open") return true;
      if (s.estado == 404) return true;
      registrar(motivo("cerrar un enlace de pago anterior", r));
    } catch (const std::exception& e) {
      registrar(e.what());
    }
    return false;
  }

  bool llaveResponde() override {
    try {
      return cliente_.pedir("GET", "/v1/balance").estado == 200;
    } catch (const std::exception&) {
      return false;
    }
  }

  // The signature covers the exact bytes of cuerpo, so it is checked before parsing. A refused or
  // malformed notification throws a 400 Fallo; nullopt is for a correctly signed event that brings
  // no paid checkout.
  std::optional<AvisoPago> leerAviso(const std::string& firma, const std::string& cuerpo) override {
    switch (verificarFirma(firma, cuerpo, secreto_, ahoraMs() / 1000)) {
      case Firma::Valida:
        break;
      case Firma::FueraDePlazo:
        throw Fallo{400, "cobros/firma", "El aviso está fuera de plazo (más de 5 minutos)."};
      default:
        throw Fallo{400, "cobros/firma", "La firma del aviso no es válida."};
    }
    nlohmann::json ev;
    if (leerJson(cuerpo, ev) != LecturaJson::Bien || !ev.is_object())
      throw Fallo{400, "cobros/aviso", "El aviso no es JSON válido."};
    const std::string tipo = texto(ev, "type");
    // Completed with the money taken; a delayed method (a transfer) completes unpaid and is
    // confirmed later by its own event.
    if (tipo != "checkout.session.completed" && tipo != "checkout.session.async_payment_succeeded") return std::nullopt;
    // objeto points into ev, so ev must stay alive and unchanged until the fields are copied out.
    const nlohmann::json* objeto = nullptr;
    if (auto d = ev.find("data"); d != ev.end() && d->is_object())
      if (auto o = d->find("object"); o != d->end() && o->is_object()) objeto = &*o;
    if (!objeto || texto(*objeto, "payment_status") != "paid") return std::nullopt;
    AvisoPago a;
    a.clave = texto(*objeto, "id");
    // The connected account is named on the event, not on the session inside it; without one this
    // stays empty.
    a.cuenta = texto(ev, "account");
    a.moneda = minusculas(texto(*objeto, "currency"));
    auto total = objeto->find("amount_total");
    if (a.clave.empty() || total == objeto->end() || !total->is_number_integer())
      throw Fallo{400, "cobros/aviso", "Al aviso le falta el pago o su importe."};
    a.importe = total->get<std::int64_t>();
    // A missing livemode counts as a test, so only an explicit true marks real money. contains
    // goes first because operator[] on this non-const ev would insert the key.
    a.prueba = !(ev.contains("livemode") && ev["livemode"] == true);
    return a;
  }

 private:
  const Ajustes& a_;  // the running server's: its public address is known once it listens
  Cliente cliente_;
  std::string secreto_;
  bool prueba_;
};

}  // namespace

std::unique_ptr<ProveedorCobros> crearProveedorStripe(const Ajustes& ajustes) {
  return std::make_unique<ProveedorStripe>(ajustes);
}

}  // namespace quelmo::stripe
