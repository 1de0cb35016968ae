// Register and register-or-memory operands.
#pragma once

#include <cstdint>

#include "driver/context.h"

// Parses a register name of the given size (8, else 16) at pos. Gives the
// position after the name and stores its number, or nullptr.
const char* parse_register(const char* pos, int size, std::uint16_t& number);

// Parses a register or a memory operand into ctx.modrm, ctx.displacement and
// ctx.displacement_size. Gives the position after the operand, or nullptr.
const char* parse_rm_operand(Context& ctx, const char* pos, int size);
