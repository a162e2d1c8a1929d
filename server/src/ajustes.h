// Settings of quelmo-servidor: built-in defaults, then QUELMO_* environment variables, then
// command-line flags (a later flag wins, so ./run can pass its defaults and the user's flags after).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quelmo {

struct AjustesSmtp {
  std::string url;        // smtp://host:587 (STARTTLS) or smtps://host:465; empty: mail goes to the outbox
  std::string usuario;
  std::string clave;      // never logged; prefer QUELMO_SMTP_CLAVE over the flag (flags show in ps)
  std::string remitente;  // From address
};

// Online payments: the built-in test checkout (no money moves) or Stripe. The Stripe keys are
// read from the environment only, never from flags (flags show in ps) and never logged.
struct AjustesCobros {
  std::string proveedor = "prueba";              // "prueba" or "stripe"
  std::string stripeApi = "https://api.stripe.com";  // another address only for a fake on loopback
  std::string stripeClave;                       // QUELMO_STRIPE_CLAVE (sk_live_… / sk_test_…)
  std::string stripeFirma;                       // QUELMO_STRIPE_FIRMA: the webhook endpoint's secret (whsec_…)
};

struct Ajustes {
  std::string host = "127.0.0.1";
  std::uint16_t puerto = 8080;
  std::filesystem::path datos = "datos";
  // The store: "" (SQLite in `datos`) or a postgresql:// address shared by several servers. May
  // carry a password: never logged (better in PGPASSWORD or ~/.pgpass than in a flag).
  std::string almacen;
  std::filesystem::path web;             // folder of the pages
  std::string publica;                   // public address for links in mail; default http://host:puerto
  std::vector<std::string> origenes = {"quelmo://app"};  // other origins allowed by CORS
  std::vector<std::string> conectar;     // extra connect-src sources of the pages' content policy
  std::vector<std::string> proxies;      // peers whose X-Forwarded-For is believed
  std::size_t limiteCuerpo = 4u << 20;   // bytes of one HTTP request body
  std::size_t limiteMensaje = 4u << 20;  // bytes of one WebSocket message
  // Live sockets one account may hold at once. A park has a handful of devices, and each device
  // keeps one socket (its leading tab), so more is a leak or an abuse.
  std::size_t conexionesPorCuenta = 8;
  // Bytes of messages waiting to go out, over every socket of the server. Past it, the socket
  // that would add to a backlog of its own is dropped (1013) and reconnects later.
  std::size_t limiteColas = 256u << 20;
  std::size_t maximoIncidencias = 1000;  // error-report groups kept; the least recent go first
  int hilos = 0;                         // 0: one per core, at least 2
  AjustesSmtp smtp;
  AjustesCobros cobros;
  std::int64_t sesionMs = 400LL * 24 * 3600 * 1000;  // a session unused this long expires
  std::int64_t recuperacionMs = 3600LL * 1000;       // life of a password-reset link
  // The maker's administration site: the origins that may frame the creator portal and hand it
  // its token (none given: this server's own), and the accounts that are makers, by e-mail
  // (others are made makers with `quelmo-servidor creador alta`; never by a request).
  std::vector<std::string> admin;
  std::vector<std::string> creadores;
  // Development: the creator portal may take its token from its own address (`emu`). Off by
  // default: a token in an address ends up in history and logs.
  bool desarrollo = false;

  // The address that mail links and payment return addresses point at.
  std::string direccionPublica() const;
};

struct LecturaAjustes {
  std::optional<Ajustes> ajustes;
  std::string error;   // Spanish text when the settings cannot be used
  bool ayuda = false;  // --ayuda was asked for
};

using LectorEntorno = std::function<const char*(const char*)>;

// `args` excludes the program name. `ejecutable` is the binary's own path, used to find web/.
LecturaAjustes leerAjustes(const std::vector<std::string>& args, const LectorEntorno& entorno,
                           const std::filesystem::path& ejecutable);

// The help text of --ayuda.
const char* textoAyuda();

}  // namespace quelmo
