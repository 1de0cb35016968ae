// The expression evaluator: 16-bit integer expressions with seven levels of
// binary operators, computed while parsing.
#pragma once

#include <cstdint>

#include "core/context.h"

// Evaluates the expression at pos into place. Gives the position after the
// expression and its trailing blanks, or nullptr when the text is no
// expression. A label not defined (yet) reads as 0 and is counted in
// ctx.undefined_count.
const char* evaluate(Context& ctx, const char* pos, std::uint16_t& place);

// Reads the one atom at pos (a name, a number, a character constant, $ or
// $$), as evaluate reads it, and nothing after it: no blanks, signs or
// operators. Gives the position right after it, or nullptr when the text
// begins with no atom.
const char* evaluate_atom(Context& ctx, const char* pos, std::uint16_t& place);

// Reads the name from pos to end, name characters the first of which is a
// letter, "_" or ".", as evaluate_atom reads it where no name character
// follows it. Gives end, or nullptr for a register's name.
const char* evaluate_name(Context& ctx, const char* pos, const char* end, std::uint16_t& place);

// A constant expression: one whose labels are all defined. ORG, ALIGN, TIMES,
// %IF and -d take one; each says in its own words what is wrong with it.
struct Constant {
  enum Status : std::uint8_t { ok, bad_expression, undefined_labels };
  Status status = bad_expression;
  std::uint16_t value = 0;    // undefined labels read as 0
  const char* end = nullptr;  // after the expression, unless it is bad
};
Constant evaluate_constant(Context& ctx, const char* pos);

// Reads one character of quoted text, decoding backslash escapes. On a bad
// escape reports it, stores nothing and gives the position of the backslash.
const char* parse_string_char(Context& ctx, const char* pos, std::uint16_t& place);
