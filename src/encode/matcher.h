// The pattern matcher and encoder: tries one table row against the operands.
#pragma once

#include "driver/context.h"
#include "encode/instruction_table.h"

// Matches the operand text at pos against the row; on success emits the
// instruction and gives the position after the matched operands, else nullptr
// with nothing emitted.
const char* match_and_encode(Context& ctx, const char* pos, const InstructionPattern& row);

// Tries the given rows of the instruction table in order and encodes the first
// that matches, as match_and_encode does.
const char* match_first_row(Context& ctx, const char* pos, std::span<const std::uint16_t> rows);
