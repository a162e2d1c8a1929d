// The server log: one line per event on standard error. Nothing secret is ever passed here:
// no passwords, no session or reset tokens, no request bodies.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string_view>

namespace quelmo {

inline void registrar(std::string_view texto) {
  static std::mutex m;
  auto ahora = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(ahora);
  std::tm tm{};
  localtime_r(&t, &tm);
  char hora[32];
  std::strftime(hora, sizeof hora, "%Y-%m-%d %H:%M:%S", &tm);
  std::lock_guard<std::mutex> l(m);
  std::fprintf(stderr, "%s %.*s\n", hora, static_cast<int>(texto.size()), texto.data());
  std::fflush(stderr);
}

}  // namespace quelmo
