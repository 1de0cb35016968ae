// Instructions of the NASM language (--syntax=nasm): operands as NASM writes
// them, matched against the rows of the instruction table and of the NASM
// table that the CPU level allows, and encoded as NASM chooses: the shortest
// form, and among forms of one length the one NASM takes.
#pragma once

#include <memory>
#include <string_view>

#include "core/context.h"

// What matching needs of the rows of the instruction table and of the NASM
// table, derived from a row's patterns when a run first tries it rather than
// for every statement; the driver holds it for a run in this language
// (ctx.nasm.rows).
class NasmRows {
 public:
  NasmRows();
  ~NasmRows();
  NasmRows(const NasmRows&) = delete;
  NasmRows& operator=(const NasmRows&) = delete;

  struct Traits;  // defined where they are used: encode/nasm_instruction.cpp
  Traits& traits() { return *traits_; }

 private:
  std::unique_ptr<Traits> traits_;
};

// Whether the word (upper case) is a mnemonic or a prefix of this language.
bool is_nasm_mnemonic(std::string_view word);

// Assembles the instruction at pos, which holds its mnemonic (after any
// prefixes), up to the end of the line; reports what is wrong with it.
void assemble_nasm_instruction(Context& ctx, const char* pos);
