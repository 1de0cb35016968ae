// Text read eight bytes at a time, as one word: the masks that keep a word's
// first bytes, in memory order on any machine.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

inline constexpr std::array<std::uint64_t, 9> first_bytes_masks = [] {
  std::array<std::uint64_t, 9> masks{};
  for (std::size_t n = 0; n <= 8; ++n) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t byte = std::endian::native == std::endian::little ? i : 7 - i;
      masks[n] |= std::uint64_t{0xFF} << (8 * byte);
    }
  }
  return masks;
}();

// Of a word read from memory, the mask that keeps its first n bytes, n from 0 to 8.
constexpr std::uint64_t first_bytes(std::size_t n) { return first_bytes_masks[n]; }
