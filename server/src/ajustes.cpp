/*
 * Turns the process environment and the command line into one checked `Ajustes` value, or into a
 * Spanish error text. A single table pairs each setting with its flag, its variable and a function
 * that parses the text and stores it; `leerAjustes` walks that table once for the environment and
 * then looks up each argument in it, so flags override variables and both override the defaults in
 * the struct. Checks that involve two settings run last, when both sources have been read. The
 * same unit also finds the pages' folder when none is given, builds the address that links point
 * at, and holds the help text.
 */
#include "ajustes.h"

#include "almacen.h"

#include <charconv>
#include <system_error>

namespace quelmo {
namespace fs = std::filesystem;

namespace {

// Splits on commas, trims spaces (not tabs) around each piece and drops empty ones, so "a, ,b,"
// gives {"a", "b"} and an empty text gives an empty list.
std::vector<std::string> lista(const std::string& texto) {
  std::vector<std::string> salida;
  std::size_t i = 0;
  while (i <= texto.size()) {
    // Without a further comma, `j` becomes the text's length; left at npos, `j + 1` would wrap to
    // 0 and the loop would start over forever.
    std::size_t j = texto.find(',', i);
    if (j == std::string::npos) j = texto.size();
    std::string pieza = texto.substr(i, j - i);
    while (!pieza.empty() && pieza.front() == ' ') pieza.erase(pieza.begin());
    while (!pieza.empty() && pieza.back() == ' ') pieza.pop_back();
    if (!pieza.empty()) salida.push_back(pieza);
    i = j + 1;
  }
  return salida;
}

// Reads a whole decimal number between `minimo` and `maximo`, both included. On failure `salida`
// keeps its old value.
template <class N>
bool numero(const std::string& texto, N minimo, N maximo, N& salida) {
  N valor{};
  auto [p, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  // from_chars stops at the first character it can't use, so comparing `p` with the end refuses
  // "80x". A number too big for `N` sets `ec`: "70000" as a uint16_t fails there instead of
  // wrapping. Leading spaces and a plus sign are refused too.
  if (ec != std::errc() || p != texto.data() + texto.size() || valor < minimo || valor > maximo)
    return false;
  salida = valor;
  return true;
}

// The Stripe API may be reached over plain HTTP only on this machine (a fake in the tests): the
// secret key travels in every request.
bool apiStripeValida(const std::string& v) {
  // An '@' would put user information ahead of the host, so the text after the scheme would no
  // longer begin with the host that is compared below.
  if (v.find_first_of("@ \t\r\n") != std::string::npos) return false;
  if (v.rfind("https://", 0) == 0) return v.size() > 8;
  if (v.rfind("http://", 0) != 0) return false;
  std::string anfitrion = v.substr(7, v.find('/', 7) == std::string::npos ? std::string::npos : v.find('/', 7) - 7);
  for (const std::string local : {"127.0.0.1", "localhost", "[::1]"}) {
    if (anfitrion == local) return true;
    // After the name only a colon and at least one digit may follow. "localhost:" fails the size
    // test, and "localhost.example" matches neither the whole name nor the name plus colon.
    if (anfitrion.rfind(local + ":", 0) == 0 && anfitrion.size() > local.size() + 1 &&
        anfitrion.find_first_not_of("0123456789", local.size() + 1) == std::string::npos)
      return true;
  }
  return false;
}

// An origin of the administration site: scheme, host and optional port, nothing more (it goes
// into a content policy's frame-ancestors and is compared with a message's origin as it is).
bool origenValido(const std::string& v) {
  // `inicio` is the length of the scheme found, 8 or 7, with 0 standing for neither.
  std::size_t inicio = v.rfind("https://", 0) == 0 ? 8 : v.rfind("http://", 0) == 0 ? 7 : 0;
  if (inicio == 0 || v.size() == inicio) return false;
  for (std::size_t i = inicio; i < v.size(); ++i) {
    const char c = v[i];
    // A slash is not in the set, so an origin with a path or even a trailing slash is refused.
    // Spaces, quotes and semicolons are out as well: they would end or split the source inside the
    // policy.
    const bool bien = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == ':' || c == '[' || c == ']';
    if (!bien) return false;
  }
  return true;
}

// One setting: its flag (none for secrets, which come from the environment only), its
// environment variable and how a text value is applied.
struct Opcion {
  const char* bandera;
  const char* variable;
  std::function<bool(Ajustes&, const std::string&)> poner;
};

const std::vector<Opcion>& OPCIONES() {
  static const std::vector<Opcion> tabla = {
    {"--puerto", "QUELMO_PUERTO", [](Ajustes& a, const std::string& v) {
       return numero<std::uint16_t>(v, 0, 65535, a.puerto); }},
    {"--host", "QUELMO_HOST", [](Ajustes& a, const std::string& v) { a.host = v; return !v.empty(); }},
    {"--datos", "QUELMO_DATOS", [](Ajustes& a, const std::string& v) { a.datos = v; return !v.empty(); }},
    {"--almacen", "QUELMO_ALMACEN", [](Ajustes& a, const std::string& v) {
       // SQLite is stored as the empty text, the same as the default.
       a.almacen = v == "sqlite" ? "" : v;
       return v == "sqlite" || esPostgresql(v); }},
    {"--web", "QUELMO_WEB", [](Ajustes& a, const std::string& v) { a.web = v; return !v.empty(); }},
    {"--publica", "QUELMO_PUBLICA", [](Ajustes& a, const std::string& v) {
       a.publica = v;
       while (!a.publica.empty() && a.publica.back() == '/') a.publica.pop_back();
       return a.publica.rfind("http://", 0) == 0 || a.publica.rfind("https://", 0) == 0; }},
    {"--origenes", "QUELMO_ORIGENES", [](Ajustes& a, const std::string& v) { a.origenes = lista(v); return true; }},
    {"--conectar", "QUELMO_CONECTAR", [](Ajustes& a, const std::string& v) { a.conectar = lista(v); return true; }},
    {"--proxies", "QUELMO_PROXIES", [](Ajustes& a, const std::string& v) { a.proxies = lista(v); return true; }},
    {"--limite-cuerpo", "QUELMO_LIMITE_CUERPO", [](Ajustes& a, const std::string& v) {
       return numero<std::size_t>(v, 1024, std::size_t(1) << 30, a.limiteCuerpo); }},
    {"--limite-mensaje", "QUELMO_LIMITE_MENSAJE", [](Ajustes& a, const std::string& v) {
       return numero<std::size_t>(v, 1024, std::size_t(1) << 30, a.limiteMensaje); }},
    {"--conexiones-por-cuenta", "QUELMO_CONEXIONES_POR_CUENTA", [](Ajustes& a, const std::string& v) {
       return numero<std::size_t>(v, 1, 10000, a.conexionesPorCuenta); }},
    {"--limite-colas", "QUELMO_LIMITE_COLAS", [](Ajustes& a, const std::string& v) {
       return numero<std::size_t>(v, 1u << 20, std::size_t(1) << 40, a.limiteColas); }},
    {"--maximo-incidencias", "QUELMO_MAXIMO_INCIDENCIAS", [](Ajustes& a, const std::string& v) {
       return numero<std::size_t>(v, 1, 1000000, a.maximoIncidencias); }},
    {"--hilos", "QUELMO_HILOS", [](Ajustes& a, const std::string& v) { return numero<int>(v, 0, 256, a.hilos); }},
    {"--smtp", "QUELMO_SMTP_URL", [](Ajustes& a, const std::string& v) {
       a.smtp.url = v;
       // An empty URL is accepted, so `--smtp=` on the command line cancels one set in the
       // environment.
       return v.empty() || v.rfind("smtp://", 0) == 0 || v.rfind("smtps://", 0) == 0; }},
    {"--smtp-usuario", "QUELMO_SMTP_USUARIO", [](Ajustes& a, const std::string& v) { a.smtp.usuario = v; return true; }},
    {"--smtp-clave", "QUELMO_SMTP_CLAVE", [](Ajustes& a, const std::string& v) { a.smtp.clave = v; return true; }},
    {"--smtp-remitente", "QUELMO_SMTP_REMITENTE", [](Ajustes& a, const std::string& v) { a.smtp.remitente = v; return true; }},
    {"--cobros", "QUELMO_COBROS", [](Ajustes& a, const std::string& v) {
       a.cobros.proveedor = v;
       return v == "prueba" || v == "stripe"; }},
    {"--stripe-api", "QUELMO_STRIPE_API", [](Ajustes& a, const std::string& v) {
       a.cobros.stripeApi = v;
       while (!a.cobros.stripeApi.empty() && a.cobros.stripeApi.back() == '/') a.cobros.stripeApi.pop_back();
       return apiStripeValida(a.cobros.stripeApi); }},
    {nullptr, "QUELMO_STRIPE_CLAVE", [](Ajustes& a, const std::string& v) { a.cobros.stripeClave = v; return true; }},
    {nullptr, "QUELMO_STRIPE_FIRMA", [](Ajustes& a, const std::string& v) { a.cobros.stripeFirma = v; return true; }},
    {"--admin", "QUELMO_ADMIN", [](Ajustes& a, const std::string& v) {
       a.admin = lista(v);
       for (const auto& o : a.admin)
         if (!origenValido(o)) return false;
       return true; }},
    {"--creadores", "QUELMO_CREADORES", [](Ajustes& a, const std::string& v) {
       a.creadores = lista(v);
       // Lowers ASCII letters only; the bytes of an accented letter stay as typed.
       for (auto& c : a.creadores)
         for (auto& ch : c)
           if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
       return true; }},
    {"--desarrollo", "QUELMO_DESARROLLO", [](Ajustes& a, const std::string& v) {
       if (v == "si" || v == "sí" || v == "1") a.desarrollo = true;
       else if (v == "no" || v == "0") a.desarrollo = false;
       else return false;
       return true; }},
    {"--sesion-dias", "QUELMO_SESION_DIAS", [](Ajustes& a, const std::string& v) {
       std::int64_t dias = 0;
       if (!numero<std::int64_t>(v, 1, 36500, dias)) return false;
       // The field is in milliseconds: 400 days become 34,560,000,000. The upper limit of 36,500
       // days gives about 3.15e12, well inside 64 bits.
       a.sesionMs = dias * 24 * 3600 * 1000;
       return true; }},
  };
  return tabla;
}

// web/ of the repository: beside an ancestor of the binary (build/nativo/server/...), else in the
// working folder.
fs::path buscarWeb(const fs::path& ejecutable) {
  std::error_code ec;
  fs::path dir = ejecutable.parent_path();
  // Looks in the binary's own folder and up to five above it. For /r/build/nativo/server/x the
  // fourth try is /r/web. A bare file name has an empty parent, which skips the loop.
  for (int i = 0; i < 6 && !dir.empty(); ++i) {
    if (fs::is_directory(dir / "web", ec)) return dir / "web";
    // The root is its own parent, so climbing further would repeat the same test.
    if (dir == dir.parent_path()) break;
    dir = dir.parent_path();
  }
  if (fs::is_directory(fs::current_path(ec) / "web", ec)) return fs::current_path(ec) / "web";
  return {};
}

}  // namespace

std::string Ajustes::direccionPublica() const {
  if (!publica.empty()) return publica;
  // The wildcard addresses mean "listen everywhere" and can't be the target of a link, so loopback
  // takes their place.
  std::string h = host == "0.0.0.0" || host == "::" ? "127.0.0.1" : host;
  if (h.find(':') != std::string::npos) h = "[" + h + "]";
  return "http://" + h + ":" + std::to_string(puerto);
}

// Stops at the first problem. The result carries `ajustes` only on full success; otherwise it has
// either `error` or `ayuda` set, and callers must look before using the settings.
LecturaAjustes leerAjustes(const std::vector<std::string>& args, const LectorEntorno& entorno,
                           const fs::path& ejecutable) {
  LecturaAjustes r;
  Ajustes a;
  for (const auto& o : OPCIONES()) {
    // An empty reader function means no environment at all, and a variable set to the empty text
    // counts as not set, so the default stays.
    const char* v = entorno ? entorno(o.variable) : nullptr;
    if (v && *v && !o.poner(a, v)) {
      // A secret is never echoed, not even a wrong one.
      r.error = std::string("Valor no válido en ") + o.variable + (o.bandera ? std::string(": «") + v + "»." : ".");
      return r;
    }
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& b = args[i];
    if (b == "--ayuda" || b == "-h" || b == "--help") {
      r.ayuda = true;
      return r;
    }
    std::string nombre = b, valor;
    bool enLinea = false;
    // Cuts at the first '=' only, so a value may contain more of them, as in a database address
    // ending in "?sslmode=require".
    if (auto igual = b.find('='); b.rfind("--", 0) == 0 && igual != std::string::npos) {
      nombre = b.substr(0, igual);
      valor = b.substr(igual + 1);
      enLinea = true;
    }
    const Opcion* opcion = nullptr;
    for (const auto& o : OPCIONES())
      if (o.bandera && nombre == o.bandera) opcion = &o;
    // Must come before the unknown-option branch, which prints the whole argument and would show
    // the key in "--stripe-clave=...".
    if (!opcion && (nombre == "--stripe-clave" || nombre == "--stripe-firma")) {
      r.error = "Las claves de Stripe solo se leen del entorno (QUELMO_STRIPE_CLAVE y QUELMO_STRIPE_FIRMA), "
                "nunca de la línea de órdenes: ahí se verían con ps.";
      return r;
    }
    if (!opcion) {
      r.error = "Opción desconocida: «" + b + "». Usa --ayuda para ver las opciones.";
      return r;
    }
    if (!enLinea) {
      if (i + 1 >= args.size()) {
        r.error = "Falta el valor de " + nombre + ".";
        return r;
      }
      // Advancing `i` here keeps the loop from reading the value as the next flag.
      valor = args[++i];
    }
    if (!opcion->poner(a, valor)) {
      r.error = "Valor no válido para " + nombre + ": «" + valor + "».";
      return r;
    }
  }
  // The mail password only travels over TLS: with credentials, plain smtp:// must use STARTTLS,
  // which the mailer enforces; here we only refuse settings that cannot work.
  if (!a.smtp.url.empty() && a.smtp.remitente.empty()) {
    r.error = "Con --smtp hace falta también --smtp-remitente (la dirección que envía).";
    return r;
  }
  // Waits until here because the provider may come from a flag while its keys come from the
  // environment.
  if (a.cobros.proveedor == "stripe" && (a.cobros.stripeClave.empty() || a.cobros.stripeFirma.empty())) {
    r.error = "Con --cobros stripe hacen falta en el entorno QUELMO_STRIPE_CLAVE (la clave secreta) y "
              "QUELMO_STRIPE_FIRMA (el secreto del webhook).";
    return r;
  }
  if (a.web.empty()) a.web = buscarWeb(ejecutable);
  if (a.web.empty()) {
    r.error = "No encuentro la carpeta de las páginas (web/). Indícala con --web CARPETA.";
    return r;
  }
  std::error_code ec;
  // Matters for a folder given by the user; one found by `buscarWeb` has already passed this test.
  if (!fs::is_directory(a.web, ec)) {
    r.error = "La carpeta de las páginas no existe: " + a.web.string() + ".";
    return r;
  }
  r.ajustes = std::move(a);
  return r;
}

// One literal with static storage, not to be freed. It is written by hand, apart from the table
// and the struct: a new option or a changed default has to be updated here too.
const char* textoAyuda() {
  return
    "quelmo-servidor: sirve las páginas de Quelmo Saltimbo y es la nube del parque.\n"
    "\n"
    "Opciones (también como variables de entorno; la última opción repetida manda):\n"
    "  --puerto N             QUELMO_PUERTO          puerto (8080; 0 elige uno libre)\n"
    "  --host DIR             QUELMO_HOST            dirección donde escucha (127.0.0.1)\n"
    "  --datos CARPETA        QUELMO_DATOS           carpeta de datos (./datos)\n"
    "  --almacen A            QUELMO_ALMACEN         sqlite (en la carpeta de datos) o postgresql://usuario@host/base\n"
    "                                                compartida por varios servidores; la clave, mejor en PGPASSWORD\n"
    "  --web CARPETA          QUELMO_WEB             carpeta de las páginas (web/ del repositorio)\n"
    "  --publica URL          QUELMO_PUBLICA         dirección pública para los enlaces de correo\n"
    "  --origenes A,B         QUELMO_ORIGENES        otros orígenes admitidos (quelmo://app)\n"
    "  --conectar A,B         QUELMO_CONECTAR        orígenes de nube añadidos a connect-src\n"
    "  --proxies IP,IP        QUELMO_PROXIES         proxies cuyo X-Forwarded-For se cree\n"
    "  --limite-cuerpo N      QUELMO_LIMITE_CUERPO   bytes máximos de un cuerpo HTTP (4 MiB)\n"
    "  --limite-mensaje N     QUELMO_LIMITE_MENSAJE  bytes máximos de un mensaje WebSocket (4 MiB)\n"
    "  --conexiones-por-cuenta N  QUELMO_CONEXIONES_POR_CUENTA  conexiones en vivo por cuenta (8)\n"
    "  --limite-colas N       QUELMO_LIMITE_COLAS    bytes en espera de salir, entre todas las conexiones (256 MiB)\n"
    "  --maximo-incidencias N QUELMO_MAXIMO_INCIDENCIAS  grupos de errores guardados (1000)\n"
    "  --hilos N              QUELMO_HILOS           hilos de red (0: uno por núcleo)\n"
    "  --sesion-dias N        QUELMO_SESION_DIAS     días sin uso tras los que caduca una sesión (400)\n"
    "  --smtp URL             QUELMO_SMTP_URL        smtp://host:587 o smtps://host:465\n"
    "  --smtp-usuario U       QUELMO_SMTP_USUARIO\n"
    "  --smtp-clave C         QUELMO_SMTP_CLAVE      mejor por entorno: las opciones se ven en ps\n"
    "  --smtp-remitente DIR   QUELMO_SMTP_REMITENTE\n"
    "  --cobros prueba|stripe QUELMO_COBROS          cobros online: pasarela de prueba (sin dinero) o Stripe\n"
    "  --stripe-api URL       QUELMO_STRIPE_API      dirección del API de Stripe (https://api.stripe.com)\n"
    "                         QUELMO_STRIPE_CLAVE    clave secreta de Stripe (solo por entorno)\n"
    "                         QUELMO_STRIPE_FIRMA    secreto del webhook de Stripe (solo por entorno)\n"
    "  --admin A,B            QUELMO_ADMIN           orígenes del panel de administración que pueden mostrar\n"
    "                                                el portal de creador (el de este servidor)\n"
    "  --creadores A,B        QUELMO_CREADORES       correos de las cuentas de creador (también:\n"
    "                                                quelmo-servidor creador alta CORREO)\n"
    "  --desarrollo si|no     QUELMO_DESARROLLO      modo de desarrollo: el portal acepta el token en su\n"
    "                                                dirección (emu) (no)\n"
    "Sin --smtp, los correos se escriben en DATOS/buzon/.\n"
    "Sin --cobros stripe, los enlaces de pago van a una pasarela de prueba de este servidor: no se cobra nada.\n";
}

}  // namespace quelmo
