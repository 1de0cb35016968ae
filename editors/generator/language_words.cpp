// The one place where the generator reads the assembler's core.
#include "language_words.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "encode/instruction_table.h"
#include "core/registers.h"
#include "source/directives.h"

namespace {

template <typename Words>
std::vector<std::string> sorted(const Words& words) {
  std::set<std::string> unique(std::begin(words), std::end(words));
  return {unique.begin(), unique.end()};
}

bool is_general_register(const std::string& name) {
  return register_index(name, 8) >= 0 || register_index(name, 16) >= 0;
}

std::vector<std::string> general_registers() {
  std::vector<std::string> names;
  for (const auto& group : registers::names) names.insert(names.end(), std::begin(group), std::end(group));
  return sorted(names);
}

// The segment registers are the upper-case words that operand patterns spell
// out ("%d16,ES", "DS"; codes such as %d16 are lower case) other than general
// registers and size words.
std::vector<std::string> segment_registers() {
  std::set<std::string> names;
  for (const InstructionPattern& row : instruction_table()) {
    std::string word;
    for (const char* p = row.operand_pattern;; ++p) {
      if (std::isupper(static_cast<unsigned char>(*p))) {
        word += *p;
        continue;
      }
      const bool is_size_word = std::find(size_words.begin(), size_words.end(), word) != size_words.end();
      if (!word.empty() && !is_general_register(word) && !is_size_word) names.insert(word);
      word.clear();
      if (*p == '\0') break;
    }
  }
  return {names.begin(), names.end()};
}

std::vector<std::string> mnemonics() {
  std::vector<std::string> names;
  for (const InstructionPattern& row : instruction_table()) names.push_back(row.mnemonic);
  return sorted(names);
}

}  // namespace

LanguageWords language_words() {
  return {
      .mnemonics = mnemonics(),
      .registers = general_registers(),
      .segment_registers = segment_registers(),
      .size_words = sorted(size_words),
      .directives = sorted(directive_words),
      .preprocessor = sorted(preprocessor_words),
  };
}
