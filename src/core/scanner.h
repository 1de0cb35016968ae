// The statement scanner: the words of the line in ctx.line_buffer and the
// end-of-line check. Nothing here allocates.
#pragma once

#include <string_view>

#include "core/context.h"
#include "core/text.h"

// word := { any character but a blank, ";" and the end of the line }
// Reads the next word at ctx.cursor into ctx.word and sets ctx.statement_start;
// leaves ctx.cursor after the word and the blanks behind it.
void read_word(Context& ctx);

// Reports "extra characters" when anything but blanks and a comment stands at pos.
void check_end_of_line(Context& ctx, const char* pos);

inline char last_word_char(const Context& ctx) { return ctx.word[ctx.word_length - 1]; }

inline void drop_last_word_char(Context& ctx) { ctx.word[--ctx.word_length] = '\0'; }

inline std::string_view current_word(const Context& ctx) {
  return std::string_view(ctx.word, static_cast<std::size_t>(ctx.word_length));
}

inline bool word_is(const Context& ctx, std::string_view text) { return current_word(ctx) == text; }
