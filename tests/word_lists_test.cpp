// The word lists of source/directives.h, which the editor files highlight,
// name words that the assembler knows: each word has a line that assembles
// without a message and fails once the word is misspelt.
#include <span>
#include <string>
#include <string_view>

#include "source/directives.h"
#include "support.h"

namespace {

struct WordUse {
  std::string_view word;
  std::string source;  // the first occurrence of the word is the one tested
};

const WordUse word_uses[] = {
    {"DB", "DB 1\n"},
    {"DW", "DW 1\n"},
    {"EQU", "X: EQU 1\n"},
    {"ORG", "ORG 0x100\n"},
    {"ALIGN", "NOP\nALIGN 2\n"},
    {"TIMES", "TIMES 2 NOP\n"},
    {"INCBIN", "NOP\nINCBIN \"data.bin\"\n"},
    {"USE16", "USE16\n"},
    {"CPU", "CPU 8086\n"},
    {"%IF", "%IF 1\n%ENDIF\n"},
    {"%IFDEF", "%IFDEF X\n%ENDIF\n"},
    {"%IFNDEF", "%IFNDEF X\n%ENDIF\n"},
    {"%ELSE", "%IF 1\n%ELSE\n%ENDIF\n"},
    {"%ENDIF", "%IF 1\n%ENDIF\n"},
    {"%INCLUDE", "%INCLUDE \"other.inc\"\n"},
    {"BYTE", "INC BYTE [BX]\n"},
    {"WORD", "INC WORD [BX]\n"},
    {"SHORT", "JMP SHORT $\n"},
    {"FAR", "JMP FAR [BX]\n"},
};

const WordUse* use_of(std::string_view word) {
  for (const WordUse& use : word_uses) {
    if (use.word == word) return &use;
  }
  return nullptr;
}

class WordLists : public TempDirTest {
 protected:
  void check_words(std::span<const std::string_view> words) const {
    write_file("data.bin", "x");
    write_file("other.inc", "NOP\n");
    for (std::string_view word : words) {
      const WordUse* use = use_of(word);
      if (use == nullptr) {
        ADD_FAILURE() << "no line uses " << word;
        continue;
      }
      const Assembled used = assemble(use->source);
      EXPECT_EQ(used.status, 0) << use->source << used.messages;
      EXPECT_EQ(used.messages, "") << use->source;
      std::string misspelt = use->source;
      misspelt.insert(misspelt.find(word) + word.size(), "Q");
      EXPECT_EQ(assemble(misspelt).status, 1) << misspelt;
    }
  }
};

TEST_F(WordLists, DirectiveWordsAreDirectives) { check_words(directive_words); }
TEST_F(WordLists, PreprocessorWordsAreDirectives) { check_words(preprocessor_words); }
TEST_F(WordLists, SizeWordsSizeOperands) { check_words(size_words); }

}  // namespace
