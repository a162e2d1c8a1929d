/*
 * Wraps libsodium to make random tokens and ids and to hash tokens and passwords. iniciar has to
 * succeed before the rest is used. Tokens get a fast, unsalted hash because they are random and
 * must be found by it; passwords get slow Argon2id, where hashClave and verificarClave share two
 * turns and a third caller waits.
 */
#include "cripto.h"

#include <atomic>
#include <semaphore>
#include <stdexcept>

#include <sodium.h>

namespace quelmo::cripto {

namespace {
// Each Argon2id hash takes 64 MiB for a moment: at most two at once keeps a burst of sign-ins
// from eating the machine's memory.
std::counting_semaphore<2> turnosHash(2);

// Holds a turn for its scope, so an exception gives it back too.
struct Turno {
  Turno() { turnosHash.acquire(); }
  ~Turno() { turnosHash.release(); }
};
}  // namespace

void iniciar() {
  if (sodium_init() < 0) throw std::runtime_error("No se pudo iniciar libsodium.");
}

std::string aleatorio(std::size_t bytes) {
  std::string crudo(bytes, '\0');
  randombytes_buf(crudo.data(), crudo.size());
  std::string salida(sodium_base64_encoded_len(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(salida.data(), salida.size(), reinterpret_cast<const unsigned char*>(crudo.data()), bytes,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The encoded length includes the closing NUL, dropped here: for 32 bytes, 44 becomes 43.
  salida.resize(std::char_traits<char>::length(salida.c_str()));
  sodium_memzero(crudo.data(), crudo.size());
  return salida;
}

std::string nuevoUid() {
  static const char LETRAS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string uid(28, 'x');
  // randombytes_uniform avoids the bias of a plain modulo; 62 must match the number of letters.
  for (auto& c : uid) c = LETRAS[randombytes_uniform(62)];
  return uid;
}

std::string huella(std::string_view token) {
  unsigned char h[crypto_generichash_BYTES];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
  char hex[sizeof h * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  return hex;
}

// The result carries its own salt and limits, so verificarClave needs nothing else.
std::string hashClave(std::string_view clave) {
  Turno t;
  char salida[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(salida, clave.data(), clave.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("sin memoria para calcular el hash de la contraseña");
  return salida;
}

static std::atomic<std::uint64_t> verificaciones{0};

bool verificarClave(const std::string& hash, std::string_view clave) {
  Turno t;
  ++verificaciones;
  return crypto_pwhash_str_verify(hash.c_str(), clave.data(), clave.size()) == 0;
}

std::uint64_t verificacionesHechas() { return verificaciones.load(); }

}  // namespace quelmo::cripto
