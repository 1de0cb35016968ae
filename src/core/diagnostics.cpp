#include "core/diagnostics.h"

#include <charconv>
#include <iterator>
#include <string>

#include "core/text.h"

namespace {

enum class Severity : std::uint8_t { error, warning };

// A message is one line, which editors and scripts read as such: a line
// break within what it quotes (a NASM string made with escapes may hold one,
// and so may a name made of it) is written as its escape.
template <typename Put>
void put_on_one_line(std::string_view text, Put put) {
  for (std::size_t at = text.find_first_of("\n\r"); at != std::string_view::npos; at = text.find_first_of("\n\r")) {
    put(text.substr(0, at));
    put(text[at] == '\n' ? "\\n" : "\\r");
    text.remove_prefix(at + 1);
  }
  put(text);
}

// Hands `put` the pieces of the plain form of a message about the current
// line; `joint` stands between the text and the line number. Messages are
// put together piece by piece, with no formatting and, when they are held or
// listed, no allocation: a TIMES line may give 65,535 of them.
template <typename Put>
void plain_at_line(const Context& ctx, Severity severity, Pieces text, std::string_view joint, Put put) {
  put(severity == Severity::error ? "Error: " : "Warning: ");
  for (std::string_view piece : text) put_on_one_line(piece, put);
  put(joint);
  char digits[24];
  const std::to_chars_result end = std::to_chars(std::begin(digits), std::end(digits), ctx.line_number);
  put(std::string_view(digits, static_cast<std::size_t>(end.ptr - digits)));
  put(ctx.nasm.expansion_origin);
  put("\n");
}

// "FILE:N: error: TEXT"; a name that holds a NUL is cut there.
std::string gnu_at_line(const Context& ctx, Severity severity, Pieces text) {
  std::string line;
  const auto append = [&](std::string_view part) { line.append(part); };
  put_on_one_line(ctx.source_name.c_str(), append);
  line += ':';
  line += std::to_string(ctx.line_number);
  line.append(severity == Severity::error ? ": error: " : ": warning: ");
  for (std::string_view piece : text) put_on_one_line(piece, append);
  line.append(ctx.nasm.expansion_origin);
  line += '\n';
  return line;
}

// The words that open a plain message about no line, which its -Xgnu form drops.
constexpr std::string_view plain_openings[] = {"Error: ", "Aborted: "};

void send(Context& ctx, std::string_view line) {
  if (ctx.holding_messages) {
    ctx.held_messages.append(line);
  } else {
    ctx.messages.write(line);
  }
}

void count(Context& ctx, Severity severity) { ++(severity == Severity::error ? ctx.error_count : ctx.warning_count); }

// A message about the current line, in the form the run asks for.
void message_at_line(Context& ctx, Severity severity, Pieces text, std::string_view joint = " at line ") {
  count(ctx, severity);
  if (ctx.gnu_messages) return send(ctx, gnu_at_line(ctx, severity, text));
  if (ctx.holding_messages) {
    return plain_at_line(ctx, severity, text, joint, [&](std::string_view piece) { ctx.held_messages.append(piece); });
  }
  // Sent whole, in one write. It is put together after the held messages,
  // whose room outlasts it, and taken off again: no string of its own.
  const std::size_t held = ctx.held_messages.size();
  plain_at_line(ctx, severity, text, joint, [&](std::string_view piece) { ctx.held_messages.append(piece); });
  ctx.messages.write(std::string_view(ctx.held_messages).substr(held));
  ctx.held_messages.resize(held);
}

// The listing always keeps the plain form.
void report(Context& ctx, Severity severity, Pieces text) {
  message_at_line(ctx, severity, text);
  if (!ctx.listing_file.is_open()) return;
  plain_at_line(ctx, severity, text, " at line ", [&](std::string_view piece) { ctx.listing_file.write(piece); });
}

}  // namespace

void message(Context& ctx, std::string_view line) {
  const bool ended = line.ends_with('\n');
  std::string_view text = line.substr(0, line.size() - (ended ? 1 : 0));
  if (!ctx.gnu_messages && text.find_first_of("\n\r") == std::string_view::npos) return send(ctx, line);
  std::string whole;
  if (ctx.gnu_messages) {
    for (std::string_view opening : plain_openings) {
      if (text.starts_with(opening)) text.remove_prefix(opening.size());
    }
    whole = "kestrel: error: ";
  }
  put_on_one_line(text, [&](std::string_view part) { whole.append(part); });
  if (ended) whole += '\n';
  send(ctx, whole);
}

void report_error(Context& ctx, std::string_view text) { report(ctx, Severity::error, {text}); }
void report_error(Context& ctx, Pieces text) { report(ctx, Severity::error, text); }

void report_warning(Context& ctx, std::string_view text) { report(ctx, Severity::warning, {text}); }
void report_warning(Context& ctx, Pieces text) { report(ctx, Severity::warning, text); }

void message_error(Context& ctx, std::string_view text) { message_at_line(ctx, Severity::error, {text}); }
void message_error(Context& ctx, Pieces text) { message_at_line(ctx, Severity::error, text); }

void message_extra_characters(Context& ctx) {
  message_at_line(ctx, Severity::error, {"extra characters at end of line"}, " ");
}

void message_cannot_open(Context& ctx, std::string_view name) {
  std::string text = "cannot open '";
  text.append(name);
  text += "' for input";
  // Only an included file has a line that names it.
  if (ctx.gnu_messages && ctx.include_depth > 0) return message_at_line(ctx, Severity::error, {text});
  count(ctx, Severity::error);
  message(ctx, "Error: " + text + "\n");
}

void report_byte_range(Context& ctx) { report_warning(ctx, "byte value out of range"); }

void warn_value_range(Context& ctx, std::int64_t value, int size, ValueBounds bounds) {
  if (ctx.pass != Pass::output) return;
  const int bits = 8 * size;
  const std::int64_t top = bounds == ValueBounds::signed_only ? (std::int64_t{1} << (bits - 1)) - 1
                                                              : (std::int64_t{1} << bits) - 1;
  const std::int64_t bottom = bounds == ValueBounds::unsigned_only ? 0 : -top - 1;
  if (value >= bottom && value <= top) return;
  const std::string_view name = bounds == ValueBounds::signed_only ? "signed byte"
                                : size == 1                         ? "byte"
                                : size == 2                         ? "word"
                                                                    : "dword";
  report_warning(ctx, {name, " value out of range"});
}

void report_undefined_label(Context& ctx) {
  report_warning(ctx, {"undefined label '", ctx.undefined_name.c_str(), "'"});
}
