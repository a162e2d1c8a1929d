// Small helpers the rule modules share among themselves.  Not part of the core's interface: only
// the sources under core/src include this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quelmo/lector.hpp"

namespace quelmo::interno {

// Argument i of a call's argument list, or null when the list is shorter.
inline const Json& arg(const Json& argumentos, std::size_t i) { return lector::elemento(argumentos, i); }

// The white space of C's isspace in the "C" locale, without its locale lookup.
inline constexpr bool esEspacio(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline constexpr std::string_view recortar(std::string_view t) {
  while (!t.empty() && esEspacio(t.front())) t.remove_prefix(1);
  while (!t.empty() && esEspacio(t.back())) t.remove_suffix(1);
  return t;
}

// A local calendar day.
struct Fecha {
  int64_t anio = 0;
  int mes = 0;  // 1..12
  int dia = 0;  // 1..31
};

inline constexpr bool bisiesto(int64_t anio) {
  return (anio % 4 == 0 && anio % 100 != 0) || anio % 400 == 0;
}

inline constexpr int diasDelMes(int64_t anio, int mes) {
  constexpr int kDias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return mes == 2 && bisiesto(anio) ? 29 : kDias[mes - 1];
}

// "AAAA-MM-DD" of a day that exists in the calendar (no 2026-02-30), or nothing.
inline constexpr std::optional<Fecha> leerFecha(std::string_view f) {
  if (f.size() != 10 || f[4] != '-' || f[7] != '-') return std::nullopt;
  for (const std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (f[i] < '0' || f[i] > '9') return std::nullopt;
  }
  const auto cifras = [f](std::size_t desde, std::size_t n) {
    int64_t v = 0;
    for (std::size_t i = desde; i < desde + n; ++i) v = v * 10 + (f[i] - '0');
    return v;
  };
  Fecha r{cifras(0, 4), static_cast<int>(cifras(5, 2)), static_cast<int>(cifras(8, 2))};
  if (r.mes < 1 || r.mes > 12 || r.dia < 1 || r.dia > diasDelMes(r.anio, r.mes)) return std::nullopt;
  return r;
}

inline constexpr bool fechaLocalValida(std::string_view f) { return leerFecha(f).has_value(); }

// Days from 1970-01-01 to the given day (proleptic Gregorian calendar), and back.  The usual
// era arithmetic: 400-year eras of 146097 days, March as the first month of the computing year
// so that the leap day falls last.
inline constexpr int64_t diasDesdeEpoca(const Fecha& f) {
  const int64_t a = f.anio - (f.mes <= 2 ? 1 : 0);
  const int64_t era = (a >= 0 ? a : a - 399) / 400;
  const int64_t anioDeEra = a - era * 400;
  const int64_t diaDelAnio = (153 * (f.mes + (f.mes > 2 ? -3 : 9)) + 2) / 5 + f.dia - 1;
  const int64_t diaDeEra = anioDeEra * 365 + anioDeEra / 4 - anioDeEra / 100 + diaDelAnio;
  return era * 146097 + diaDeEra - 719468;
}

inline constexpr Fecha fechaDeDias(int64_t dias) {
  dias += 719468;
  const int64_t era = (dias >= 0 ? dias : dias - 146096) / 146097;
  const int64_t diaDeEra = dias - era * 146097;
  const int64_t anioDeEra = (diaDeEra - diaDeEra / 1460 + diaDeEra / 36524 - diaDeEra / 146096) / 365;
  const int64_t diaDelAnio = diaDeEra - (365 * anioDeEra + anioDeEra / 4 - anioDeEra / 100);
  const int64_t mp = (5 * diaDelAnio + 2) / 153;
  const int dia = static_cast<int>(diaDelAnio - (153 * mp + 2) / 5 + 1);
  const int mes = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {anioDeEra + era * 400 + (mes <= 2 ? 1 : 0), mes, dia};
}

}  // namespace quelmo::interno
