// The statement scanner: character classes, statement words and the
// end-of-line check. Positions point into NUL-terminated text; nothing here allocates.
#pragma once

#include "driver/context.h"

#include <array>
#include <cstdint>
#include <string_view>

// Character classes by byte code, ASCII only: bytes 128 to 255 are in none.
enum CharClass : std::uint8_t {
  blank_class = 1,      // HT, LF, VT, FF, CR, space
  letter_class = 2,     // A-Z, a-z
  digit_class = 4,      // 0-9
  name_class = 8,       // letters, digits, "_" and "."
  word_end_class = 16,  // what ends a statement word: blanks, ";" and NUL
  operator_class = 32,  // what begins a binary operator: | ^ & < > + - * / %
};

constexpr std::array<std::uint8_t, 256> char_classes = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    const bool blank = c == ' ' || (c >= 9 && c <= 13);
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    classes[c] = static_cast<std::uint8_t>((blank ? blank_class | word_end_class : 0) | (letter ? letter_class : 0) |
                                           (digit ? digit_class : 0) |
                                           (letter || digit || c == '_' || c == '.' ? name_class : 0) |
                                           (c == ';' || c == '\0' ? word_end_class : 0) |
                                           (std::string_view("|^&<>+-*/%").find(static_cast<char>(c)) !=
                                                    std::string_view::npos && c != 0
                                                ? operator_class
                                                : 0));
  }
  return classes;
}();

inline bool in_class(unsigned char c, CharClass which) { return (char_classes[c] & which) != 0; }
inline bool is_blank(unsigned char c) { return in_class(c, blank_class); }
inline bool is_letter(unsigned char c) { return in_class(c, letter_class); }
inline bool is_digit(unsigned char c) { return in_class(c, digit_class); }
inline bool is_name_char(unsigned char c) { return in_class(c, name_class); }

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
