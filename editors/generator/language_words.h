// The words of the language, as the editor files highlight them: read from the
// assembler's own tables so that the editors never disagree with it.
#pragma once

#include <string>
#include <vector>

// Every list is upper case and sorted.
struct LanguageWords {
  std::vector<std::string> mnemonics;          // the instruction table's, prefixes included
  std::vector<std::string> registers;          // the general registers, 8 and 16 bits
  std::vector<std::string> segment_registers;  // ES CS SS DS
  std::vector<std::string> size_words;         // BYTE WORD SHORT FAR
  std::vector<std::string> directives;         // DB DW EQU ORG ...
  std::vector<std::string> preprocessor;       // %IF ... %INCLUDE
};

LanguageWords language_words();
