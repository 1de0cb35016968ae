// Expressions of the NASM language (--syntax=nasm): 64-bit integers, NASM's
// numbers, quoted text and operators, and the 16-bit registers of a memory
// operand as terms of the sum, so that base, index and displacement may stand
// in any order. Lines are folded to upper case before they get here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/context.h"

struct NasmValue {
  std::int64_t number = 0;
  std::array<std::int8_t, 8> registers{};  // how often each 16-bit register is added, by register number
  // How many addresses (labels, $, $$) of each section it adds, less those it
  // subtracts: a difference of two in one section is a number.
  std::array<std::int8_t, 3> addresses{};
  int undefined = 0;  // the same for labels not defined yet, of any section

  bool has_registers() const { return any(registers); }
  bool is_address() const { return any(addresses); }

 private:
  template <std::size_t N>
  static bool any(const std::array<std::int8_t, N>& counts) {
    for (std::int8_t count : counts) {
      if (count != 0) return true;
    }
    return false;
  }
};

// Evaluates the expression at pos. Gives the position after it and its
// trailing blanks, or nullptr when the text is no expression (reported when
// the fault is in a number or in quoted text). A label not defined (yet)
// reads as 0 and is counted in ctx.undefined_count. `$` is the address where
// the statement began (ctx.nasm.statement_address), `$$` that of the origin.
// An address scaled or combined by any operator but + and - is a number.
const char* nasm_evaluate(Context& ctx, const char* pos, NasmValue& value);

// An expression without registers.
const char* nasm_evaluate_number(Context& ctx, const char* pos, std::int64_t& value);
const char* nasm_evaluate_number(Context& ctx, const char* pos, NasmValue& value);

// Quoted text at pos, which holds the opening quote: '...' and "..." stand
// for their bytes as written, `...` decodes backslash escapes. Appends the
// bytes; gives the position after the closing quote, or nullptr after
// reporting when the text is not closed.
const char* nasm_string(Context& ctx, const char* pos, std::string& bytes);

constexpr bool is_nasm_quote(char c) { return c == '\'' || c == '"' || c == '`'; }

// The length of the name at pos, 0 when none begins there:
// name := ( letter | "_" | "." | "?" ) { letter | digit | "_" | "$" | "#" | "@" | "~" | "." | "?" }
std::size_t nasm_name_length(const char* pos);
// The same within a text that need not end in a NUL.
std::size_t nasm_name_length(std::string_view text);

// The name at pos, empty when none begins there.
inline std::string_view nasm_name_at(const char* pos) { return {pos, nasm_name_length(pos)}; }
