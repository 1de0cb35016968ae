// Register and register-or-memory operands.
#pragma once

#include <cstdint>

#include "core/context.h"

// Parses a register name of the given size (8, else 16) at pos. Gives the
// position after the name and stores its number, or nullptr.
const char* parse_register(const char* pos, int size, std::uint16_t& number);

// The mod and r/m fields of a direct address: mod 00 with r/m 110, a 16-bit address alone.
constexpr std::uint16_t direct_address_modrm = 6;

// A register or memory operand as the ModR/M byte and the displacement after
// it encode it.
struct RmOperand {
  const char* end = nullptr;  // after the operand; nullptr when the text is none
  std::uint16_t modrm = 0;    // the mod and r/m fields
  std::uint16_t displacement = 0;
  std::uint16_t displacement_size = 0;  // in bytes: 0, 1 or 2
};

// Parses a register of the given size (8, else 16) or a memory operand.
RmOperand parse_rm_operand(Context& ctx, const char* pos, int size);
