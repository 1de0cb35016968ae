/*
 * Builds a make rule in one string, with each prerequisite escaped both in the dependency list and
 * where it heads an empty rule.
 */
#include "driver/make_rule.h"

std::string make_escaped(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  std::size_t backslashes = 0;  // directly before the current character
  for (const char c : name) {
    if (c == ' ' || c == '\t') {
      // The backslashes before the blank are already copied, so a blank behind two of them adds
      // three: five in all, two pairs and the escape.
      text.append(backslashes + 1, '\\');
    } else if (c == '#') {
      text += '\\';
    } else if (c == '$') {
      text += '$';
    }
    text += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return text;
}

std::string make_rule(std::string_view target, const std::vector<std::string>& prerequisites) {
  std::string text(target);
  text += ':';
  for (const std::string& name : prerequisites) {
    // Compared by address, so a repeated name still gets its separator.
    if (&name != &prerequisites.front()) text += " \\\n ";
    text += ' ';
    text += make_escaped(name);
  }
  text += '\n';
  for (std::size_t i = 1; i < prerequisites.size(); ++i) {
    text += '\n';
    text += make_escaped(prerequisites[i]);
    text += ":\n";
  }
  return text;
}
