/*
 * Serves HTTP from one background thread: each accepted connection is read request by request,
 * every parsed request is recorded, and the answer comes from in-memory maps of accounts and
 * sessions. The test's own thread reads and changes the same state through the public methods, so
 * both sides take one mutex. The calls have an order: an account is created over HTTP, then
 * enabled with habilitar, and only then can a session be opened for it and later be marked paid
 * with completar.
 */
#include "stripe_falso.h"

#include <atomic>
#include <cctype>

#include <utility>  // before Asio: Boost 1.74 uses std::exchange without including it
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace prueba {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

// Undoes form encoding byte by byte, so a UTF-8 letter sent as two escapes comes out as its two
// bytes. A "%" without two hex digits after it is copied as it stands: "%zz" stays "%zz".
std::string decodificar(const std::string& s) {
  std::string salida;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      salida += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      salida += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      // Skips the two digits just read; the loop's own increment passes the "%".
      i += 2;
    } else {
      salida += s[i];
    }
  }
  return salida;
}

// Splits on "&" and the first "=" before decoding, so an escaped "&" or "=" stays inside its
// value: "metadata%5Bparque%5D=p1" gives the key "metadata[parque]" with "p1". A piece without "="
// is skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> leerFormulario(const std::string& texto) {
  std::map<std::string, std::string> campos;
  std::size_t i = 0;
  while (i < texto.size()) {
    std::size_t j = texto.find('&', i);
    if (j == std::string::npos) j = texto.size();
    const std::string par = texto.substr(i, j - i);
    const auto igual = par.find('=');
    if (igual != std::string::npos) campos[decodificar(par.substr(0, igual))] = decodificar(par.substr(igual + 1));
    i = j + 1;
  }
  return campos;
}

json error(const std::string& tipo, const std::string& codigo, const std::string& mensaje) {
  return {{"error", {{"type", tipo}, {"code", codigo}, {"message", mensaje}}}};
}

}  // namespace

struct StripeFalso::Impl {
  std::string clave;
  asio::io_context ioc;
  // Port 0 lets the system pick a free port, which base() reads back. The acceptor is already
  // listening once Impl is built, before the thread runs, so a client can connect straight after
  // construction. It must be declared after `ioc`, which its initialiser uses.
  tcp::acceptor aceptador{ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::thread hilo;
  // Atomic because the destructor sets it while the server thread reads it without holding `m`.
  std::atomic<bool> parar{false};

  // Guards everything declared below it.
  std::mutex m;
  std::vector<PedidoStripe> pedidos;
  std::map<std::string, json> cuentas, sesiones;
  std::map<std::string, std::string> porIdempotencia;  // Idempotency-Key → account id
  // One counter numbers every kind of object, so numbers are unique but not consecutive within a
  // kind: a first account "acct_falso1" may be followed by the session "cs_test_falso2".
  int contador = 0;
  bool caido = false;

  // Handles one connection at a time; the next waits until conversar returns.
  void atender() {
    while (!parar) {
      beast::error_code ec;
      tcp::socket s(ioc);
      aceptador.accept(s, ec);
      // The flag is tested again after the accept, because the destructor's wake-up connection
      // arrives as a successful one.
      if (ec || parar) return;
      conversar(s);
    }
  }

  void conversar(tcp::socket& s) {
    // Lives outside the loop because a read may take in bytes of the following request, which the
    // next read needs.
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> req;
      beast::error_code ec;
      http::read(s, buffer, req, ec);
      if (ec) return;
      auto [estado, cuerpo] = responder(req);
      http::response<http::string_body> res(static_cast<http::status>(estado), req.version());
      res.set(http::field::content_type, "application/json");
      res.body() = cuerpo.dump();
      res.keep_alive(req.keep_alive());
      // Must come after the body is set: it works out the Content-Length from it.
      res.prepare_payload();
      http::write(s, res, ec);
      if (ec || !req.keep_alive()) return;
    }
  }

  // Parses without the lock, then records and answers under it. The order of the checks matters:
  // refused requests are recorded too, and a fallen server answers 500 even to a wrong key. rutear
  // runs with `m` held, so it must not lock it again.
  std::pair<int, json> responder(const http::request<http::string_body>& req) {
    PedidoStripe p;
    p.metodo = std::string(req.method_string());
    std::string objetivo(req.target());
    const auto q = objetivo.find('?');
    p.ruta = objetivo.substr(0, q);
    for (const auto& c : req) {
      std::string nombre(c.name_string());
      // Header names are case-insensitive in HTTP; one spelling lets the lookups below use fixed
      // names.
      for (auto& ch : nombre) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      p.cabeceras[nombre] = std::string(c.value());
    }
    p.campos = leerFormulario(p.metodo == "POST" ? req.body() : q == std::string::npos ? "" : objetivo.substr(q + 1));
    std::lock_guard<std::mutex> l(m);
    // Stores a copy, so the empty entries that operator[] adds to `p` from here on never show up
    // in what the tests read.
    pedidos.push_back(p);
    if (caido) return {500, error("api_error", "", "Stripe está caído (falso).")};
    if (p.cabeceras["authorization"] != "Bearer " + clave)
      return {401, error("invalid_request_error", "", "Invalid API Key provided.")};
    return rutear(p);
  }

  // Tries the routes in turn and falls through to the 404 at the end, also for a known path with
  // the wrong method. Absent form fields read as empty strings.
  std::pair<int, json> rutear(PedidoStripe& p) {
    const std::string& r = p.ruta;
    const std::string cuenta = p.cabeceras.count("stripe-account") ? p.cabeceras["stripe-account"] : "";
    // The platform's own balance: what the maker's health card asks to see that the key works.
    if (p.metodo == "GET" && r == "/v1/balance")
      return {200, {{"object", "balance"}, {"available", json::array()}, {"livemode", false}}};
    if (p.metodo == "POST" && r == "/v1/accounts") {
      // This local is the idempotency key and hides the member `clave`, the secret key. A repeated
      // key returns the account made the first time, in its present state, without using up a
      // number.
      const std::string clave = p.cabeceras["idempotency-key"];
      if (!clave.empty() && porIdempotencia.count(clave)) return {200, cuentas[porIdempotencia[clave]]};
      const std::string id = "acct_falso" + std::to_string(++contador);
      // New accounts cannot charge yet, so opening a session for one is refused until habilitar is
      // called.
      cuentas[id] = {{"id", id},          {"object", "account"},         {"type", p.campos["type"]},
                     {"charges_enabled", false}, {"details_submitted", false}, {"metadata", {{"parque", p.campos["metadata[parque]"]}}}};
      if (!clave.empty()) porIdempotencia[clave] = id;
      return {200, cuentas[id]};
    }
    if (p.metodo == "POST" && r == "/v1/account_links") {
      if (!cuentas.count(p.campos["account"])) return {400, error("invalid_request_error", "resource_missing", "No such account")};
      return {200, {{"object", "account_link"}, {"url", "https://connect.stripe.com/setup/s/falso" + std::to_string(++contador)}}};
    }
    const std::string cuentas_ = "/v1/accounts/";
    if (p.metodo == "GET" && r.rfind(cuentas_, 0) == 0) {
      auto it = cuentas.find(r.substr(cuentas_.size()));
      if (it == cuentas.end()) return {404, error("invalid_request_error", "resource_missing", "No such account")};
      return {200, it->second};
    }
    if (p.metodo == "POST" && r == "/v1/checkout/sessions") {
      auto c = cuentas.find(cuenta);
      if (c == cuentas.end()) return {400, error("invalid_request_error", "account_invalid", "No such account")};
      if (c->second["charges_enabled"] != true)
        return {400, error("invalid_request_error", "account_not_ready", "Charges are not enabled")};
      const std::string id = "cs_test_falso" + std::to_string(++contador);
      const std::int64_t cantidad = std::stoll(p.campos["line_items[0][quantity]"]);
      // The total covers the first line item only: a unit amount of 1250 and a quantity of 3 give
      // 3750. "_cuenta" is internal, there to tie the session to its account.
      sesiones[id] = {{"id", id},
                      {"object", "checkout.session"},
                      {"url", "https://checkout.stripe.com/c/pay/" + id},
                      {"amount_total", std::stoll(p.campos["line_items[0][price_data][unit_amount]"]) * cantidad},
                      {"currency", p.campos["line_items[0][price_data][currency]"]},
                      {"status", "open"},
                      {"payment_status", "unpaid"},
                      {"mode", p.campos["mode"]},
                      {"success_url", p.campos["success_url"]},
                      {"cancel_url", p.campos["cancel_url"]},
                      {"metadata", {{"parque", p.campos["metadata[parque]"]}, {"fiesta", p.campos["metadata[fiesta]"]}}},
                      {"_cuenta", cuenta}};
      return {200, visible(sesiones[id])};
    }
    const std::string sesiones_ = "/v1/checkout/sessions/";
    if (r.rfind(sesiones_, 0) == 0) {
      std::string id = r.substr(sesiones_.size());
      // "/expire" has 7 characters: "cs_test_falso2/expire" is cut from 21 to 14, leaving the id.
      // The strict ">" demands at least one character of id before the suffix.
      const bool caducar = id.size() > 7 && id.substr(id.size() - 7) == "/expire";
      if (caducar) id.resize(id.size() - 7);
      auto s = sesiones.find(id);
      // A session asked for under another account, or under none, looks the same as one that does
      // not exist.
      if (s == sesiones.end() || s->second["_cuenta"] != cuenta)
        return {404, error("invalid_request_error", "resource_missing", "No such checkout.session")};
      if (p.metodo == "GET" && !caducar) return {200, visible(s->second)};
      if (p.metodo == "POST" && caducar) {
        if (s->second["status"] != "open")
          return {400, error("invalid_request_error", "", "Only Checkout Sessions with a status of open can be expired.")};
        s->second["status"] = "expired";
        return {200, visible(s->second)};
      }
    }
    return {404, error("invalid_request_error", "", "Unrecognized request URL (" + p.metodo + ": " + r + ")")};
  }

  // Takes the session by value, so the erase leaves the stored one intact; later lookups still
  // compare its "_cuenta".
  static json visible(json s) {
    s.erase("_cuenta");
    return s;
  }
};

StripeFalso::StripeFalso(std::string clave) : impl_(std::make_unique<Impl>()) {
  impl_->clave = std::move(clave);
  // Started last, once `clave` is set, so the thread can read the key without a lock. It holds
  // `this`, which is why the object must stay where it was built.
  impl_->hilo = std::thread([this] { impl_->atender(); });
}

StripeFalso::~StripeFalso() {
  // A blocking accept is not woken by closing the acceptor: a last connection wakes it.
  impl_->parar = true;
  boost::system::error_code ec;
  asio::io_context ioc;
  tcp::socket despertar(ioc);
  despertar.connect(impl_->aceptador.local_endpoint(), ec);
  // The thread uses `impl_`, so it has to end before the members are destroyed.
  impl_->hilo.join();
}

std::string StripeFalso::base() const {
  return "http://127.0.0.1:" + std::to_string(impl_->aceptador.local_endpoint().port());
}

std::vector<PedidoStripe> StripeFalso::pedidos() {
  std::lock_guard<std::mutex> l(impl_->m);
  return impl_->pedidos;
}

// Filters the copy made by the other overload, which does the locking; taking `m` around that call
// would deadlock. Matches are exact and keep their order of arrival.
std::vector<PedidoStripe> StripeFalso::pedidos(const std::string& metodo, const std::string& ruta) {
  std::vector<PedidoStripe> salida;
  for (auto& p : pedidos())
    if (p.metodo == metodo && p.ruta == ruta) salida.push_back(std::move(p));
  return salida;
}

void StripeFalso::habilitar(const std::string& cuenta) {
  std::lock_guard<std::mutex> l(impl_->m);
  // at() throws for an account that was never created, instead of adding an empty one.
  impl_->cuentas.at(cuenta)["charges_enabled"] = true;
  impl_->cuentas.at(cuenta)["details_submitted"] = true;
}

void StripeFalso::caer(bool caido) {
  std::lock_guard<std::mutex> l(impl_->m);
  impl_->caido = caido;
}

json StripeFalso::sesion(const std::string& id) {
  std::lock_guard<std::mutex> l(impl_->m);
  auto s = impl_->sesiones.find(id);
  return s == impl_->sesiones.end() ? json() : Impl::visible(s->second);
}

// Only changes the session and builds the event; posting it is left to the caller. The id must
// exist, or at() throws. Two numbers are used up, the payment intent's first, then the event's.
json StripeFalso::completar(const std::string& id, bool livemode) {
  std::lock_guard<std::mutex> l(impl_->m);
  json& s = impl_->sesiones.at(id);
  s["status"] = "complete";
  s["payment_status"] = "paid";
  s["payment_intent"] = "pi_falso" + std::to_string(++impl_->contador);
  return {{"id", "evt_falso" + std::to_string(++impl_->contador)},
          {"object", "event"},
          {"type", "checkout.session.completed"},
          {"account", s["_cuenta"]},
          {"livemode", livemode},
          {"created", 1700000000},
          {"data", {{"object", Impl::visible(s)}}}};
}

}  // namespace prueba
