// The precision control of the x87 unit, which a host sets and the library must not depend on: 53 bits
// is what a host built with most Windows toolchains leaves, 64 bits what the mingw runtime starts with.
#pragma once

#include <cstdint>

namespace permalith::testing {

// Bits 8 and 9 of the x87 control word: 00 24 bits, 10 53 bits, 11 64 bits.
inline std::uint16_t x87_control_word() noexcept {
  std::uint16_t word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

inline void set_x87_precision(int bits) noexcept {
  const std::uint16_t control = bits == 24 ? 0x000 : bits == 53 ? 0x200 : 0x300;
  std::uint16_t word = static_cast<std::uint16_t>((x87_control_word() & ~0x300) | control);
  __asm__ volatile("fldcw %0" : : "m"(word));
}

inline int x87_precision() noexcept {
  switch (x87_control_word() & 0x300) {
    case 0x000:
      return 24;
    case 0x200:
      return 53;
    default:
      return 64;
  }
}

}  // namespace permalith::testing
