// The names of the general registers, numbered by the 8086 register encoding.
// A leaf: the evaluator needs them to refuse a register as a label, the
// operand parsers to read them.
#pragma once

#include <cstdint>
#include <string_view>

namespace registers {

constexpr char names[2][8][3] = {
    {"AL", "CL", "DL", "BL", "AH", "CH", "DH", "BH"},
    {"AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI"},
};

// Register numbers by their two letters, for both sizes; -1 where there is none.
struct Lookup {
  std::int8_t number[2][26][26];
};

constexpr Lookup lookup = [] {
  Lookup table{};
  for (auto& group : table.number) {
    for (auto& row : group) {
      for (auto& entry : row) entry = -1;
    }
  }
  for (int group = 0; group < 2; ++group) {
    for (int number = 0; number < 8; ++number) {
      const char* name = names[group][number];
      table.number[group][name[0] - 'A'][name[1] - 'A'] = static_cast<std::int8_t>(number);
    }
  }
  return table;
}();

}  // namespace registers

// The number (0 to 7) of the register whose name is the two letters, of the
// given size (8, else 16); -1 when there is none. Only capitals name registers.
inline int find_register(char first, char second, int size) {
  const unsigned row = static_cast<unsigned char>(first) - 'A';
  const unsigned column = static_cast<unsigned char>(second) - 'A';
  if (row >= 26 || column >= 26) return -1;
  return registers::lookup.number[size == 8 ? 0 : 1][row][column];
}

// The number of a general register name of the given size (8, else 16), or -1
// when the text is no such name.
inline int register_index(std::string_view name, int size) {
  return name.size() == 2 ? find_register(name[0], name[1], size) : -1;
}
