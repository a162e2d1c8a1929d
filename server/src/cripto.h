// Random tokens, token hashes and password hashes (libsodium).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quelmo::cripto {

void iniciar();  // sodium_init; safe to call many times

// `bytes` random bytes as base64url without padding (32 bytes: 43 characters, 256 bits).
std::string aleatorio(std::size_t bytes = 32);

// A park id: 28 characters of [A-Za-z0-9].
std::string nuevoUid();

// Hash under which a high-entropy token (session, reset code) is stored: BLAKE2b-256, hex.
std::string huella(std::string_view token);

// Argon2id with libsodium's interactive limits. hashClave throws std::runtime_error when out of memory.
std::string hashClave(std::string_view clave);
bool verificarClave(const std::string& hash, std::string_view clave);
// How many password checks this process has run (lets tests see that a sign-in checked one).
std::uint64_t verificacionesHechas();

}  // namespace quelmo::cripto
