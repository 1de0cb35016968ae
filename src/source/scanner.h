// The statement scanner: character classes, statement words and the
// end-of-line check. Positions point into NUL-terminated text; nothing here allocates.
#pragma once

#include "driver/context.h"

inline bool is_blank(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

inline bool is_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

inline bool is_name_char(unsigned char c) {
  return is_letter(c) || is_digit(c) || c == '_' || c == '.';
}

inline unsigned char to_upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

inline const char* skip_blanks(const char* pos) {
  while (is_blank(static_cast<unsigned char>(*pos))) ++pos;
  return pos;
}

// Reads the next word at ctx.cursor into ctx.word and sets ctx.statement_start;
// leaves ctx.cursor after the word and the blanks behind it.
void read_word(Context& ctx);

// Reports "extra characters" when anything but blanks and a comment stands at pos.
void check_end_of_line(Context& ctx, const char* pos);

void to_lower_string(std::string& text);

inline char last_word_char(const Context& ctx) { return ctx.word[ctx.word_length - 1]; }

inline void drop_last_word_char(Context& ctx) { ctx.word[--ctx.word_length] = '\0'; }

inline bool word_is(const Context& ctx, std::string_view text) {
  return std::string_view(ctx.word, ctx.word_length) == text;
}
