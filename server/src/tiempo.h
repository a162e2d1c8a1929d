/*
 * Gives the wall clock in milliseconds since the Unix epoch; clock adjustments move it.
 */
#pragma once

#include <chrono>
#include <cstdint>

namespace quelmo {

inline std::int64_t ahoraMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace quelmo
