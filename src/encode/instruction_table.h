// The instruction pattern table: the assembler's whole knowledge of the 8086.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "encode/pattern.h"
#include "encode/shape.h"

struct InstructionPattern {
  const char* mnemonic;
  const char* operand_pattern;
  const char* encoding_pattern;
};

constexpr int instruction_count = 260;

// All rows, in table order.
std::span<const InstructionPattern> instruction_table();

// A row's patterns as compiled with the assembler.
const CompiledRow& compiled_row(std::uint16_t row);

// Indices of the rows of one mnemonic, in table order; empty for an unknown word.
std::span<const std::uint16_t> rows_of(std::string_view mnemonic);

// The rows of one mnemonic as rows_of gives them, beside each one's compiled
// patterns and register slots, and which of them each operand shape admits
// (encode/shape.h), and the rows that an operand of one value alone can end
// in, worked out with the assembler.
struct MnemonicRows {
  std::span<const std::uint16_t> rows;
  const CompiledRow* const* compiled = nullptr;  // compiled[i] and registers[i] are those of rows[i]
  const RowRegisters* registers = nullptr;
  const AdmittedRows* admitted = nullptr;
  const LoneValueRows* lone_value = nullptr;
};
// `word` lies in a text that holds at least eight bytes from its start, as
// a word of the line buffer does (core/scanner.h).
const MnemonicRows& mnemonic_rows(std::string_view word);
