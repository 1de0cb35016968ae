#include "core/diagnostics.h"

#include <string>

#include "core/text.h"

namespace {

// The form of every error about a source line.
std::string error_at_line(const Context& ctx, std::string_view text) {
  std::string line = "Error: ";
  line.append(text);
  line += format_text(" at line %lld\n", ctx.line_number);
  return line;
}

void counted_message(Context& ctx, std::string_view line) {
  ++ctx.error_count;
  message(ctx, line);
}

}  // namespace

void message(Context& ctx, std::string_view line) {
  if (ctx.holding_messages) {
    ctx.held_messages.append(line);
  } else {
    ctx.messages.write(line);
  }
}

void report_error(Context& ctx, std::string_view text) {
  const std::string line = error_at_line(ctx, text);
  counted_message(ctx, line);
  if (ctx.listing_file.is_open()) ctx.listing_file.write(line);
}

void message_error(Context& ctx, std::string_view text) { counted_message(ctx, error_at_line(ctx, text)); }

void message_extra_characters(Context& ctx) {
  counted_message(ctx, format_text("Error: extra characters at end of line %lld\n", ctx.line_number));
}

void message_cannot_open(Context& ctx, std::string_view name) {
  std::string line = "Error: cannot open '";
  line.append(name);
  line += "' for input\n";
  counted_message(ctx, line);
}
