// The rows that only the NASM language has: the 80186 instructions, the
// forms of the 8086 ones that NASM writes but the default language does not,
// and the long forms of the conditional jumps; and NASM's other names for
// mnemonics of the instruction table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "encode/pattern.h"

struct NasmRow {
  std::string_view mnemonic;
  const char* operand_pattern;
  const char* encoding_pattern;
  int cpu_level;  // the lowest CPU line that allows it: 86, 186, 386
};

constexpr std::size_t nasm_row_count = 62;

// All rows, in table order.
std::span<const NasmRow> nasm_table();

// Indices of the rows of one mnemonic, in table order; empty for any other word.
std::span<const std::uint8_t> nasm_rows_of(std::string_view mnemonic);

// A row's patterns as compiled with the assembler.
const CompiledRow& compiled_nasm_row(std::size_t row);

// The mnemonic that a NASM name stands for in both tables ("JAE" for "JNB"),
// or the name itself.
std::string_view nasm_canonical_mnemonic(std::string_view name);
