// Accounts and sessions: creation, sign-in and sign-out, display name, password reset by a
// single-use link, and the check of a session token on every signed request.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ajustes.h"
#include "almacen.h"
#include "correo.h"
#include "http.h"

namespace quelmo {

// Who signed a request: the account and the hash of the session's token.
struct Identidad {
  std::string uid;
  std::string correo;
  std::string huella;
};

class Cuentas {
 public:
  // `alRevocar(uid, huella)` is told when sessions end: one (huella given) or all of the account
  // (huella empty), so that live sockets signed with them can be closed.
  using AlRevocar = std::function<void(const std::string& uid, const std::string& huella)>;

  Cuentas(Almacen& almacen, Cartero& cartero, const Ajustes& ajustes, AlRevocar alRevocar);

  // Throws Fallo 401 (auth/invalid-user-token or auth/user-token-expired).
  Identidad verificar(const std::string& token);

  // The endpoints under /auth/.
  std::vector<Ruta> rutas();

 private:
  Almacen& almacen_;
  Cartero& cartero_;
  const Ajustes& ajustes_;
  AlRevocar alRevocar_;

  Respuesta crear(const Peticion& p);
  Respuesta entrar(const Peticion& p);
  Respuesta yo(const Peticion& p);
  Respuesta nombre(const Peticion& p);
  Respuesta salir(const Peticion& p);
  Respuesta recuperar(const Peticion& p);
  Respuesta nuevaClave(const Peticion& p);
  Respuesta pagina(const Peticion& p, const char* archivo, const char* tipo);

  void comprobarLimite(const char* que, const std::string& correoClave, const std::string& ip);
  void anotarIntento(const char* que, const std::string& correoClave, const std::string& ip);
  Respuesta abrirSesion(const Cuenta& c);

  // A hash of a random password, checked against at sign-in when the address has no account.
  std::once_flag unaFicticia_;
  std::string hashFicticio_;
  const std::string& hashFicticio();
};

// Helpers shared by the endpoints: the body as a JSON object (Fallo 400 peticion/json otherwise),
// and text fields of it.
nlohmann::json cuerpoJson(const Peticion& p);
std::string campoTexto(const nlohmann::json& j, const char* nombre);
std::string recortar(const std::string& s);
std::string minusculas(std::string s);
// Cuts UTF-8 text to at most `n` characters without splitting one.
std::string cortarUtf8(const std::string& s, std::size_t n);
std::size_t largoUtf8(const std::string& s);
// Control characters by any reading: C0, DEL, C1 (U+0080–U+009F) and the line and paragraph
// separators U+2028, U+2029.
bool llevaControl(std::string_view s);
std::string sinControl(std::string_view s);  // each control character becomes a space
bool correoValido(const std::string& correo);

}  // namespace quelmo
