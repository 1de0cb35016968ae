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
    std::array<std::uint8_t, 8> bytes{};
    for (std::size_t i = 0; i < n; ++i) bytes[i] = 0xFF;
    masks[n] = std::bit_cast<std::uint64_t>(bytes);
  }
  return masks;
}();

// Of a word read from memory, the mask that keeps its first n bytes, n from 0 to 8.
constexpr std::uint64_t first_bytes(std::size_t n) { return first_bytes_masks[n]; }
