// The pattern matcher and encoder: tries table rows against the operands.
#pragma once

#include <cstdint>
#include <span>

#include "core/context.h"
#include "encode/instruction_table.h"

// What the operands of a row gave, for its encoding.
struct RowOperands {
  std::uint16_t modrm = 0;
  std::uint16_t displacement = 0;
  std::uint16_t displacement_size = 0;  // bytes of displacement after the r/m field
  std::uint16_t register_number = 0;
  std::uint16_t value = 0;
  std::uint16_t second_value = 0;  // after a 16-bit value, the next value item's (ENTER's level)
  std::uint16_t segment = 0;  // of a far address
  // Which of the values above is that of one label alone, not defined yet:
  // the first pass's records may set its bytes to the label's value later.
  enum class LabelField : std::uint8_t { none, value, displacement } label_field = LabelField::none;
};

// Emits the row's encoding of the operands (the other language's matcher
// fills them in its own way, and checks their ranges in its own way: -Wrange
// is not given here).
void encode_row(Context& ctx, const CompiledRow& row, const RowOperands& operands);

// Tries the given rows of the instruction table in order against the operand
// text at pos. The first that matches is encoded and gives the position after
// its operands; when none does, gives nullptr with nothing emitted. A row
// whose shape does not admit the text's is not tried: it could not match, and
// it leaves what trying it would have left. A general register's name that
// the shape tells is taken as read by every row with a register slot for it.
const char* match_first_row(Context& ctx, const char* pos, const MnemonicRows& rows);

// In an output pass, the statement of a deferred line (core/line_records.h):
// the instruction of `rows` whose one operand is a label, now of `value`,
// encoded as matching its text would encode it.
void encode_lone_value(Context& ctx, const MnemonicRows& rows, std::uint16_t value);
