/*
 * Formats message lines and passes them to the message stream, or appends them to
 * ctx.held_messages while ctx.holding_messages is set. Errors and warnings are counted even when
 * held.
 */
#include "output/diagnostics.h"

#include <cstdarg>
#include <cstdio>

std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring call uses up args, so the writing call needs its own copy.
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

void write_message(Context& ctx, std::string_view line) {
  if (ctx.holding_messages) {
    ctx.held_messages.append(line);
  } else {
    ctx.messages.write(line);
  }
}

void report(Context& ctx, bool is_error, std::string_view text) {
  std::string line = is_error ? "Error: " : "Warning: ";
  line.append(text);
  line += format_text(" at line %lld\n", ctx.line_number);
  ++(is_error ? ctx.error_count : ctx.warning_count);
  write_message(ctx, line);
  // The listing gets the line at once, even while messages are held.
  if (ctx.listing_file.is_open()) ctx.listing_file.write(line);
}

void direct_error(Context& ctx, std::string_view line) {
  ++ctx.error_count;
  write_message(ctx, line);
}
