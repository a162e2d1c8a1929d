// The reset mail through SMTP (libcurl) against a small SMTP server on loopback: delivered
// without credentials, and never sent with credentials over a connection that offers no TLS.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <utility>
#include <boost/asio.hpp>

#include "cliente.h"

namespace {

using namespace prueba;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Speaks just enough SMTP (no STARTTLS, no AUTH) and keeps every command and message it gets.
class SmtpFalso {
 public:
  SmtpFalso() : aceptador_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    hilo_ = std::thread([this] { atender(); });
  }
  ~SmtpFalso() {
    // A blocking accept is not woken by closing the acceptor: a last connection wakes it.
    parar_ = true;
    boost::system::error_code ec;
    asio::io_context ioc;
    tcp::socket despertar(ioc);
    despertar.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), puerto()), ec);
    hilo_.join();
  }
  std::uint16_t puerto() const { return aceptador_.local_endpoint().port(); }
  std::string ordenes() {
    std::lock_guard<std::mutex> l(m_);
    return ordenes_;
  }
  std::string cartas() {
    std::lock_guard<std::mutex> l(m_);
    return cartas_;
  }

 private:
  asio::io_context ioc_;
  tcp::acceptor aceptador_;
  std::thread hilo_;
  std::atomic<bool> parar_{false};
  std::mutex m_;
  std::string ordenes_, cartas_;

  void atender() {
    while (!parar_) {
      boost::system::error_code ec;
      tcp::socket s(ioc_);
      aceptador_.accept(s, ec);
      if (ec || parar_) return;
      conversar(s);
    }
  }
  void conversar(tcp::socket& s) {
    boost::system::error_code ec;
    auto decir = [&](const std::string& t) { asio::write(s, asio::buffer(t), ec); };
    asio::streambuf buf;
    decir("220 prueba ESMTP\r\n");
    bool datos = false;
    std::string carta;
    while (!ec) {
      asio::read_until(s, buf, "\r\n", ec);
      if (ec) return;
      std::istream in(&buf);
      std::string linea;
      std::getline(in, linea);
      if (!linea.empty() && linea.back() == '\r') linea.pop_back();
      if (datos) {
        if (linea == ".") {
          datos = false;
          std::lock_guard<std::mutex> l(m_);
          cartas_ += carta;
          decir("250 OK\r\n");
        } else {
          carta += linea + "\n";
        }
        continue;
      }
      {
        std::lock_guard<std::mutex> l(m_);
        ordenes_ += linea + "\n";
      }
      std::string orden = linea.substr(0, 4);
      if (orden == "EHLO") decir("250-prueba\r\n250 8BITMIME\r\n");
      else if (orden == "HELO") decir("250 prueba\r\n");
      else if (orden == "DATA") {
        datos = true;
        decir("354 adelante\r\n");
      } else if (orden == "QUIT") {
        decir("221 adios\r\n");
        return;
      } else if (orden == "MAIL" || orden == "RCPT" || orden == "RSET" || orden == "NOOP") decir("250 OK\r\n");
      else decir("502 no\r\n");
    }
  }
};

TEST(Correo, EnlaceDeRecuperacionPorSmtp) {
  DirTemporal web, datos;
  web.escribir("index.html", "x");
  SmtpFalso smtp;
  auto a = ServidorPrueba::ajustesBase(web, datos);
  a.smtp.url = "smtp://127.0.0.1:" + std::to_string(smtp.puerto());
  a.smtp.remitente = "avisos@quelmo.es";
  a.publica = "https://nube.quelmo.es";
  ServidorPrueba s(a);
  auto c = crearCuenta(s.puerto(), "smtp@parque.es");
  auto r = post(s.puerto(), "/auth/recuperar", {{"correo", c.correo}});
  ASSERT_EQ(r.estado, 200) << r.cuerpo;
  EXPECT_NE(smtp.ordenes().find("MAIL FROM:<avisos@quelmo.es>"), std::string::npos) << smtp.ordenes();
  EXPECT_NE(smtp.ordenes().find("RCPT TO:<smtp@parque.es>"), std::string::npos);
  const std::string carta = smtp.cartas();
  EXPECT_NE(carta.find("To: <smtp@parque.es>"), std::string::npos) << carta;
  EXPECT_NE(carta.find("https://nube.quelmo.es/auth/nueva-clave#"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(datos.ruta() / "buzon"));
}

TEST(Correo, ConCredencialesSoloPorTls) {
  DirTemporal web, datos;
  web.escribir("index.html", "x");
  SmtpFalso smtp;
  auto a = ServidorPrueba::ajustesBase(web, datos);
  a.smtp.url = "smtp://127.0.0.1:" + std::to_string(smtp.puerto());
  a.smtp.remitente = "avisos@quelmo.es";
  a.smtp.usuario = "avisos";
  a.smtp.clave = "clave-del-correo";
  ServidorPrueba s(a);
  auto c = crearCuenta(s.puerto(), "tls@parque.es");
  auto r = post(s.puerto(), "/auth/recuperar", {{"correo", c.correo}});
  EXPECT_EQ(r.estado, 500);
  EXPECT_EQ(json(r)["error"]["codigo"], "auth/internal-error");
  // The server offered no STARTTLS: neither the password nor the message went out.
  EXPECT_EQ(smtp.ordenes().find("AUTH"), std::string::npos) << smtp.ordenes();
  EXPECT_TRUE(smtp.cartas().empty());
}

}  // namespace

#include "correo.h"

namespace {

// Every line end of the text, whatever its form, goes out as one CRLF: no bare CR or LF
// reaches the SMTP body, and a lone CR cannot hide a line from one reader and show it to another.
TEST(Correo, FinalesDeLineaNormalizados) {
  struct Caso {
    std::string texto, cuerpo;
  };
  const Caso casos[] = {
      {"a\nb\n", "a\r\nb\r\n\r\n"},
      {"a\r\nb", "a\r\nb\r\n"},
      {"a\rb", "a\r\nb\r\n"},
      {"a\r\rb", "a\r\n\r\nb\r\n"},
      {"a\n\rb", "a\r\n\r\nb\r\n"},
      {"", "\r\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(nlohmann::json(c.texto).dump());
    const std::string m = quelmo::componerCarta({"x@parque.es", "Asunto", c.texto}, "yo@quelmo.es");
    const auto inicio = m.find("\r\n\r\n");
    ASSERT_NE(inicio, std::string::npos);
    EXPECT_EQ(m.substr(inicio + 4), c.cuerpo);
  }
}

}  // namespace
