/*
 * Composes plain-text UTF-8 letters and delivers them over SMTP with libcurl when the settings
 * give an SMTP url, otherwise as .eml files in the `buzon` folder of the data directory. Both
 * senders get their bytes from componerCarta, so its header and line-end rules hold whichever is
 * chosen. Delivery happens inside `enviar`, with no queue or retry: a file that cannot be written
 * or a transfer that fails comes out as std::runtime_error.
 */
#include "correo.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include <sodium.h>

#include "cripto.h"
#include "registro.h"

namespace quelmo {
namespace fs = std::filesystem;

namespace {

// RFC 2047 encoded word for a header holding non-ASCII text.
std::string cabeceraUtf8(const std::string& texto) {
  // Control characters send the text to base64 too, so a tab never reaches the header raw.
  bool ascii = true;
  for (unsigned char c : texto)
    if (c >= 0x80 || c < 0x20) ascii = false;
  if (ascii) return texto;
  // The encoded length counts the closing NUL, which the resize below drops: "ñ" (2 bytes) asks
  // for 5 and leaves the 4 of "w7E=".
  std::string b64(sodium_base64_encoded_len(texto.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(texto.data()), texto.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  b64.resize(std::strlen(b64.c_str()));
  return "=?UTF-8?B?" + b64 + "?=";
}

// Header values never carry line breaks: a break would start a header of its own.
std::string sinSaltos(std::string s) {
  for (auto& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

std::string dominioDe(const std::string& direccion) {
  auto arroba = direccion.rfind('@');
  if (arroba == std::string::npos) return "quelmo.local";
  std::string d = direccion.substr(arroba + 1);
  if (auto fin = d.find('>'); fin != std::string::npos) d.resize(fin);
  return d.empty() ? "quelmo.local" : d;
}

class CarteroBuzon final : public Cartero {
 public:
  explicit CarteroBuzon(fs::path carpeta) : carpeta_(std::move(carpeta)) {}
  void enviar(const Carta& c) override {
    std::error_code ec;
    // With `ec` a failure here does not throw; it shows when the open below fails.
    fs::create_directories(carpeta_, ec);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch()).count();
    // The random part separates letters of the same millisecond, and O_EXCL refuses a name already
    // taken.
    fs::path archivo = carpeta_ / (std::to_string(ms) + "-" + cripto::aleatorio(6) + ".eml");
    // The outbox holds reset links: readable by the server's user only.
    int fd = ::open(archivo.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) throw std::runtime_error("no se puede escribir en el buzón " + carpeta_.string());
    std::string todo = componerCarta(c, "Quelmo Saltimbo <no-responder@quelmo.local>");
    const char* p = todo.data();
    std::size_t falta = todo.size();
    // write may take fewer bytes than asked, so it goes on from where the last one stopped.
    while (falta > 0) {
      ssize_t n = ::write(fd, p, falta);
      if (n <= 0) {
        ::close(fd);
        throw std::runtime_error("no se puede escribir en el buzón " + carpeta_.string());
      }
      p += n;
      falta -= static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    registrar("Correo para " + c.para + " dejado en el buzón " + archivo.filename().string());
  }

 private:
  fs::path carpeta_;
};

class CarteroSmtp final : public Cartero {
 public:
  explicit CarteroSmtp(AjustesSmtp s) : s_(std::move(s)) {
    static std::once_flag una;
    std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  void enviar(const Carta& c) override {
    const std::string todo = componerCarta(c, s_.remitente);
    struct Lector {
      const std::string& t;
      std::size_t pos = 0;
    } lector{todo};
    // The + makes the lambda a plain function pointer, which the variadic curl_easy_setopt needs.
    // Once the text is used up it returns 0, libcurl's end of upload.
    auto leer = +[](char* buf, std::size_t tam, std::size_t n, void* ud) -> std::size_t {
      auto* l = static_cast<Lector*>(ud);
      std::size_t k = std::min(tam * n, l->t.size() - l->pos);
      std::memcpy(buf, l->t.data() + l->pos, k);
      l->pos += k;
      return k;
    };
    CURL* h = curl_easy_init();
    if (!h) throw std::runtime_error("libcurl no arranca");
    // libcurl keeps the pointer, not a copy, so the list is freed only after the transfer.
    curl_slist* rcpt = curl_slist_append(nullptr, ("<" + c.para + ">").c_str());
    curl_easy_setopt(h, CURLOPT_URL, s_.url.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, ("<" + s_.remitente + ">").c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, leer);
    curl_easy_setopt(h, CURLOPT_READDATA, &lector);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    // Timeouts must not use signals in a process with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (!s_.usuario.empty()) {
      curl_easy_setopt(h, CURLOPT_USERNAME, s_.usuario.c_str());
      curl_easy_setopt(h, CURLOPT_PASSWORD, s_.clave.c_str());
      // Credentials never cross the network in the clear: STARTTLS is required on smtp://.
      curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    } else {
      // Without a user, TLS is used if the server offers it and the letter goes on unencrypted if
      // not.
      curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    }
    CURLcode r = curl_easy_perform(h);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(h);
    // Checked after both frees, so throwing leaks neither.
    if (r != CURLE_OK) throw std::runtime_error(std::string("SMTP: ") + curl_easy_strerror(r));
    registrar("Correo enviado a " + c.para);
  }

 private:
  AjustesSmtp s_;
};

}  // namespace

std::string componerCarta(const Carta& c, const std::string& remitente) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char fecha[64];
  std::strftime(fecha, sizeof fecha, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  std::string desde = remitente.find('<') == std::string::npos ? "Quelmo Saltimbo <" + remitente + ">" : remitente;
  std::string m;
  m += "From: " + sinSaltos(desde) + "\r\n";
  m += "To: <" + sinSaltos(c.para) + ">\r\n";
  m += "Subject: " + cabeceraUtf8(sinSaltos(c.asunto)) + "\r\n";
  m += std::string("Date: ") + fecha + "\r\n";
  m += "Message-ID: <" + cripto::aleatorio(16) + "@" + sinSaltos(dominioDe(remitente)) + ">\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: text/plain; charset=UTF-8\r\n";
  m += "Content-Transfer-Encoding: 8bit\r\n\r\n";
  // Every line end of the text (CRLF, a lone LF or a lone CR) becomes one CRLF: a bare CR
  // or LF in an SMTP body is read differently by different servers. (libcurl itself escapes
  // lines starting with a dot on SMTP.)
  for (std::size_t i = 0; i < c.texto.size(); ++i) {
    const char ch = c.texto[i];
    if (ch == '\r' || ch == '\n') {
      m += "\r\n";
      // Skips the LF of a CRLF pair, so "a\r\nb" gets one break and "a\n\nb" keeps two.
      if (ch == '\r' && i + 1 < c.texto.size() && c.texto[i + 1] == '\n') ++i;
    } else {
      m += ch;
    }
  }
  m += "\r\n";
  return m;
}

std::unique_ptr<Cartero> crearCartero(const Ajustes& a) {
  // The url alone decides: a user or password without it still leaves letters in the folder.
  if (!a.smtp.url.empty()) return std::make_unique<CarteroSmtp>(a.smtp);
  return std::make_unique<CarteroBuzon>(a.datos / "buzon");
}

}  // namespace quelmo
