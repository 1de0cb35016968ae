// Register and register-or-memory operands.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/context.h"

// The number (0 to 7) of a general register name of the given size (8, else
// 16), or -1 when the text is no such name.
int register_index(std::string_view name, int size);

// Parses a register name of the given size (8, else 16) at pos. Gives the
// position after the name and stores its number, or nullptr.
const char* parse_register(const char* pos, int size, std::uint16_t& number);

// Parses a register or a memory operand into ctx.modrm, ctx.displacement and
// ctx.displacement_size. Gives the position after the operand, or nullptr.
const char* parse_rm_operand(Context& ctx, const char* pos, int size);
