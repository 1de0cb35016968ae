// The pattern matcher and encoder: tries table rows against the operands.
#pragma once

#include <cstdint>
#include <span>

#include "core/context.h"
#include "encode/instruction_table.h"

// Tries the given rows of the instruction table in order against the operand
// text at pos. The first that matches is encoded and gives the position after
// its operands; when none does, gives nullptr with nothing emitted.
const char* match_first_row(Context& ctx, const char* pos, std::span<const std::uint16_t> rows);
