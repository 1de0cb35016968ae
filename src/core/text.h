// Text helpers that every module uses: character classes, case folding and
// formatting. Positions point into NUL-terminated text; nothing here but
// format_text allocates.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Character classes by byte code, ASCII only: bytes 128 to 255 are in none.
enum CharClass : std::uint8_t {
  blank_class = 1,        // HT, LF, VT, FF, CR, space
  letter_class = 2,       // A-Z, a-z
  digit_class = 4,        // 0-9
  name_class = 8,         // letters, digits, "_" and "."
  word_end_class = 16,    // what ends a statement word: blanks, ";" and NUL
  operator_class = 32,    // what begins a binary operator: | ^ & < > + - * / %
  name_start_class = 64,  // what begins a name: letters, "_" and "."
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
                                           (letter || c == '_' || c == '.' ? name_start_class : 0) |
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
inline bool starts_name(unsigned char c) { return in_class(c, name_start_class); }

inline unsigned char to_upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

inline const char* skip_blanks(const char* pos) {
  while (is_blank(static_cast<unsigned char>(*pos))) ++pos;
  return pos;
}

// Whether the text at pos begins with prefix; reads no further than the text's end.
constexpr bool starts_with(const char* pos, const char* prefix) {
  while (*prefix != '\0' && *pos == *prefix) {
    ++pos;
    ++prefix;
  }
  return *prefix == '\0';
}

// Lower-cases ASCII capitals in place; other bytes stay as they are.
void to_lower_string(std::string& text);

// printf-style formatting into a text of any length.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
