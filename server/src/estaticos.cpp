/*
 * Answers GET and HEAD requests with files from one root folder. servir hands the target to
 * resolver, which checks each segment as text, lets the filesystem follow links and compares the
 * canonical result with the root. The verdict then becomes a short text answer, a redirect or the
 * file itself. One set of headers, with an ETag made of size and modification time, serves the
 * 304, HEAD and full answers. HTML also gets the content policy, ended by a framing rule that
 * depends on the file's folder.
 */
#include "estaticos.h"

#include <quelmo/archivos_web.hpp>

#include <algorithm>
#include <system_error>
#include <utility>

namespace quelmo::estaticos {
namespace fs = std::filesystem;

namespace {

// `hijo` is `raiz` itself or lies below it. Both canonical.
bool dentroDe(const fs::path& raiz, const fs::path& hijo) {
  // Compares whole path components: with root /srv/web, /srv/web2/a fails at "web2", where a plain
  // string prefix test would accept it.
  auto r = raiz.begin(), h = hijo.begin();
  for (; r != raiz.end(); ++r, ++h)
    if (h == hijo.end() || *r != *h) return false;
  return true;
}

// Who may show a page in a frame: any site the booking page (parks embed it in theirs), the
// maker's administration site the creator portal, and nobody the program's own pages.
std::string marcos(const fs::path& raiz, const fs::path& archivo, const std::string& ancestrosCreador) {
  // The leading "; " joins the rule to a policy that ends without a semicolon. `archivo` is
  // canonical, so a link gets the rule of the folder its target really lies in.
  if (dentroDe(raiz / "reservar", archivo)) return "; frame-ancestors *";
  if (dentroDe(raiz / "creador", archivo)) return "; frame-ancestors " + ancestrosCreador;
  return "; frame-ancestors 'none'";
}

}  // namespace

bool decodificar(std::string_view entrada, std::string& salida) {
  return quelmo::decodificarPorciento(entrada, salida);
}

Resolucion resolver(const fs::path& raiz, std::string_view objetivo) {
  const Resolucion mal{Veredicto::MalFormado, {}, {}};
  const Resolucion falta{Veredicto::NoEncontrado, {}, {}};

  std::string_view consulta;
  // Cut before decoding, so an encoded "%3F" stays part of a file name. `consulta` keeps its "?"
  // for the redirect.
  if (auto q = objetivo.find_first_of("?#"); q != std::string_view::npos) {
    consulta = objetivo.substr(q);
    objetivo = objetivo.substr(0, q);
  }
  // Only origin-form targets; an absolute URL or "*" is nothing this server serves.
  if (objetivo.empty() || objetivo.front() != '/') return mal;
  if (objetivo.find('\\') != std::string_view::npos) return mal;

  fs::path ruta = raiz;
  std::string segmento;
  std::size_t i = 1;
  bool barraFinal = false;
  // For "/a/" the segment "a" leaves i at 3, equal to the size; the <= allows one more turn, which
  // sees the empty segment and sets barraFinal.
  while (i <= objetivo.size()) {
    std::size_t j = objetivo.find('/', i);
    if (j == std::string_view::npos) j = objetivo.size();
    std::string_view crudo = objetivo.substr(i, j - i);
    if (crudo.empty()) {
      // An empty segment is only the final slash; "//" anywhere else could read as another host.
      if (j != objetivo.size()) return mal;
      barraFinal = true;
      break;
    }
    // The tests below read the decoded text, so "%2e%2e" is refused as "..". Without the unsigned
    // cast, UTF-8 bytes could count as negative and names with accents would be refused.
    if (!decodificar(crudo, segmento)) return mal;
    if (segmento == "." || segmento == "..") return mal;
    for (char c : segmento)
      if (c == '/' || c == '\\' || c == '\0' || static_cast<unsigned char>(c) < 0x20) return mal;
    ruta /= segmento;
    i = j + 1;
  }

  std::error_code ec;
  fs::path real = fs::canonical(ruta, ec);
  if (ec || !dentroDe(raiz, real)) return falta;
  auto estado = fs::status(real, ec);
  if (ec) return falta;
  if (fs::is_directory(estado)) {
    // Without the slash a browser would resolve the page's relative links against the parent
    // folder. "/creador?x=1" goes to "/creador/?x=1".
    if (!barraFinal && objetivo != "/")
      return {Veredicto::Redirigir, {}, std::string(objetivo) + "/" + std::string(consulta)};
    // Checked against the root again, because index.html may itself be a link.
    fs::path indice = fs::canonical(real / "index.html", ec);
    if (ec || !dentroDe(raiz, indice) || !fs::is_regular_file(indice, ec)) return falta;
    return {Veredicto::Archivo, indice, {}};
  }
  if (!fs::is_regular_file(estado)) return falta;
  if (barraFinal) return falta;
  return {Veredicto::Archivo, real, {}};
}

std::string ancestrosCreador(const std::vector<std::string>& admin) {
  std::string a;
  for (const auto& o : admin) {
    // A source with spaces, semicolons or commas would add sources or directives of its own.
    if (o.empty() || o.find_first_of(" ;,'\r\n\t") != std::string::npos) continue;
    a += (a.empty() ? "" : " ") + o;
  }
  // An empty frame-ancestors list would forbid all framing, hence the fallback.
  return a.empty() ? "'self'" : a;
}

Salida servir(const fs::path& raiz, const std::string& politica, const PeticionHttp& req,
              const std::string& ancestrosCreador) {
  namespace http = boost::beast::http;
  const Envio envio{req.version(), req.keep_alive(), req.method() == http::verb::head, ""};
  auto texto = [&](unsigned estado, std::vector<std::pair<std::string, std::string>> cabeceras = {}) {
    return Salida(mensajeDe(respuestaTexto(estado, std::move(cabeceras)), envio, politica));
  };
  if (req.method() != http::verb::get && req.method() != http::verb::head) return texto(405, {{"Allow", "GET, HEAD"}});
  std::string_view objetivo = req.target();
  // The embedding script is asked for as /w: the one line a park pastes into its own site.
  if (objetivo == "/w" || objetivo.rfind("/w?", 0) == 0) objetivo = "/w.js";
  auto res = resolver(raiz, objetivo);
  if (res.veredicto == Veredicto::Redirigir) return texto(301, {{"Location", res.destino}});
  if (res.veredicto == Veredicto::MalFormado) return texto(400);
  if (res.veredicto != Veredicto::Archivo) return texto(404);

  http::file_body::value_type cuerpo;
  boost::beast::error_code ec;
  // Opened before the ETag is compared, so a file that cannot be read gives 404 even to a client
  // holding a copy.
  cuerpo.open(res.archivo.c_str(), boost::beast::file_mode::scan, ec);
  if (ec) return texto(404);
  const auto largo = cuerpo.size();
  std::error_code fec;
  auto mtime = static_cast<unsigned long long>(fs::last_write_time(res.archivo, fec).time_since_epoch().count());
  const std::string etiqueta = "\"" + std::to_string(largo) + "-" + std::to_string(mtime) + "\"";
  const std::string tipo(tipoContenido(res.archivo));
  // Generic because the empty and file answers are different types. "no-cache" lets a client keep
  // its copy but makes it ask again, which the ETag turns into a 304.
  auto cabeceras = [&](auto& m) {
    m.set(http::field::content_type, tipo);
    m.set("X-Content-Type-Options", "nosniff");
    m.set(http::field::cache_control, "no-cache");
    m.set(http::field::etag, etiqueta);
    if (tipo.rfind("text/html", 0) == 0) m.set("Content-Security-Policy", politica + marcos(raiz, res.archivo, ancestrosCreador));
    m.keep_alive(envio.seguir);
  };

  if (req[http::field::if_none_match] == etiqueta) {
    http::response<http::empty_body> r(http::status::not_modified, envio.version);
    cabeceras(r);
    return r;
  }
  if (envio.cabeza) {
    http::response<http::empty_body> r(http::status::ok, envio.version);
    cabeceras(r);
    // Set by hand to announce the size a GET would send, since the body here is empty.
    r.content_length(largo);
    return r;
  }
  // The body owns the open file and can only be moved, so `largo` had to be read earlier.
  http::response<http::file_body> r(std::piecewise_construct, std::make_tuple(std::move(cuerpo)),
                                    std::make_tuple(http::status::ok, envio.version));
  cabeceras(r);
  r.content_length(largo);
  return r;
}

std::string_view tipoContenido(const fs::path& archivo) {
  return quelmo::tipoWeb(archivo.filename().string());
}

// connect-src goes last so that accepted origins extend it. The text must end without a semicolon,
// as marcos adds its own.
std::string politicaContenido(const std::vector<std::string>& conectar) {
  std::string connect = "connect-src 'self'";
  for (const auto& o : conectar) {
    // A source with spaces or semicolons would add directives of its own.
    if (o.find_first_of(" ;,\r\n\t") != std::string::npos) continue;
    connect += " " + o;
  }
  return "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
         "font-src 'self'; script-src 'self' 'wasm-unsafe-eval'; " + connect;
}

}  // namespace quelmo::estaticos
