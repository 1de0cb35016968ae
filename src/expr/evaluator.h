// The expression evaluator: 16-bit integer expressions with seven levels of
// binary operators, computed while parsing.
#pragma once

#include <cstdint>

#include "driver/context.h"

// Evaluates the expression at pos into place. Gives the position after the
// expression and its trailing blanks, or nullptr when the text is no expression.
const char* evaluate(Context& ctx, const char* pos, std::uint16_t& place);

// Reads one character of quoted text, decoding backslash escapes. On a bad
// escape reports it, stores nothing and gives the position of the backslash.
const char* parse_string_char(Context& ctx, const char* pos, std::uint16_t& place);
