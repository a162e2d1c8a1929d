// Saturating integer arithmetic for money in cents.
//
// Amounts come from loose records typed by people; a sum or product that would overflow int64_t
// stops at the nearest limit instead of wrapping, so nonsense input gives a nonsense but ordered
// amount (never a sign flip) and any cap applied afterwards still holds.
#pragma once

#include <cstdint>
#include <limits>

namespace quelmo::saturada {

inline constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
inline constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

inline int64_t sumar(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

inline int64_t restar(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
  return r;
}

inline int64_t multiplicar(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kMin : kMax;
  return r;
}

}  // namespace quelmo::saturada
