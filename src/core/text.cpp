/*
 * Folds ASCII case in place and formats text to its measured length.
 */
#include "core/text.h"

#include <cstdarg>
#include <cstdio>

void to_lower_string(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
}

std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring call uses up args, so the writing call needs its own copy.
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}
