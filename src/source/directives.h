// The words of the language that are neither instructions nor registers: the
// directives, the preprocessor words and the size words, in upper case. The
// reader and the matcher compare them as literals where they act; these lists
// name them all for whatever needs the whole vocabulary, such as the generator
// of the editor files.
#pragma once

#include <array>
#include <string_view>

// Statement words that are not instructions (EQU only after a label).
inline constexpr std::array<std::string_view, 9> directive_words = {
    "DB", "DW", "EQU", "ORG", "ALIGN", "TIMES", "INCBIN", "USE16", "CPU",
};

// Conditional assembly and source inclusion.
inline constexpr std::array<std::string_view, 6> preprocessor_words = {
    "%IF", "%IFDEF", "%IFNDEF", "%ELSE", "%ENDIF", "%INCLUDE",
};

// Words before an operand that give it a size or a distance.
inline constexpr std::array<std::string_view, 4> size_words = {
    "BYTE", "WORD", "SHORT", "FAR",
};
