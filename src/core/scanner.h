// The statement scanner: the words of the line in ctx.line_buffer and the
// end-of-line check. Nothing here allocates.
#pragma once

#include <string_view>

#include "core/context.h"
#include "core/text.h"

// word := { any character but a blank, ";" and the end of the line }
// Takes the next word at ctx.cursor as ctx.word, in place, and sets ctx.statement_start;
// leaves ctx.cursor after the word and the blanks behind it.
void read_word(Context& ctx);

// read_word from pos, where an instruction ends: mostly at the end of the
// line, where the word is found empty without a call.
inline void read_word_from(Context& ctx, const char* pos) {
  ctx.cursor = pos;
  if (*pos != '\0') return read_word(ctx);
  ctx.statement_start = pos;
  ctx.word = std::string_view(pos, 0);
}

// The line from ctx.cursor to its end, the comment cut off its statement
// included, as the cursor would have found it had nothing been cut: in up to
// three pieces, one after the other.
struct LineRest {
  std::string_view text, cut, after;
};
LineRest rest_of_line(const Context& ctx);

// Reports "extra characters" when anything but blanks and a comment stands at pos.
void check_end_of_line(Context& ctx, const char* pos);

inline char last_word_char(const Context& ctx) { return ctx.word.back(); }

inline void drop_last_word_char(Context& ctx) { ctx.word.remove_suffix(1); }

inline std::string_view current_word(const Context& ctx) { return ctx.word; }

inline bool word_is(const Context& ctx, std::string_view text) { return current_word(ctx) == text; }
