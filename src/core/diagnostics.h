// Diagnostics: the one place where messages are formatted and sent. Each name
// says where a message goes: report_* copies it into the listing (before the
// line it is about), message_* writes it to the message stream only. During an
// output pass the message stream is held back (see Context::held_messages).
//
// Each message has two forms. The plain one is "Error: TEXT at line N" (and
// "Warning: ..."); under -Xgnu (ctx.gnu_messages) the message stream gets the
// form compilers write and editors read, "FILE:N: error: TEXT", with FILE the
// file that holds the line, and "kestrel: error: TEXT" for a message about no
// line. The listing always keeps the plain form.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/context.h"
#include "core/line_records.h"

// A message's text in pieces, written one after the other: a message that
// names what it is about costs no formatting.
using Pieces = std::initializer_list<std::string_view>;

// "Error: <text> at line <n>" on the message stream and in the open listing; counted.
void report_error(Context& ctx, std::string_view text);
void report_error(Context& ctx, Pieces text);

// "Warning: <text> at line <n>" on the message stream and in the open listing; counted.
void report_warning(Context& ctx, std::string_view text);
void report_warning(Context& ctx, Pieces text);

// "Error: <text> at line <n>" on the message stream only; counted.
void message_error(Context& ctx, std::string_view text);
void message_error(Context& ctx, Pieces text);

// "Error: extra characters at end of line <n>" on the message stream only; counted.
void message_extra_characters(Context& ctx);

// "Error: cannot open '<name>' for input", naming no line, on the message
// stream only; counted. Under -Xgnu an included file is reported at the line
// that names it.
void message_cannot_open(Context& ctx, std::string_view name);

// A complete line on the message stream, not counted: the run's own messages
// (the command line, the output files), which end it. Under -Xgnu its opening
// "Error: " or "Aborted: " gives way to "kestrel: error: ". A line break
// before its end (a name may hold one) is written as its escape.
void message(Context& ctx, std::string_view line);

// Whether a message that only output passes give is due. The first pass gives
// none, but keeps the line it would be about from being replayed: an output
// pass must read it to give the message.
inline bool output_pass_message_due(Context& ctx) {
  if (ctx.pass == Pass::output) return true;
  if (ctx.records != nullptr) ctx.records->spoil();
  return false;
}

// The warnings, given in output passes only and when the command line asks
// for them. The checks are inline: they stand on the path of every data item.
void report_byte_range(Context& ctx);  // "byte value out of range"
void report_undefined_label(Context& ctx);

// How NASM bounds a value of N bits: any value with a meaning in N bits,
// -2^N..2^N-1, whatever its sign; a sign-extended byte, -128..127; and a
// port, vector, shift count or ENTER level, 0..2^N-1.
enum class ValueBounds : std::uint8_t { either_sign, signed_only, unsigned_only };

// --syntax=nasm: "byte value out of range" (or "signed byte", "word",
// "dword"), given by default in output passes, where NASM warns of a number
// that overflows the `size` bytes that hold it.
void warn_value_range(Context& ctx, std::int64_t value, int size, ValueBounds bounds);

// -Wrange: an 8-bit immediate or DB value outside -128..255.
inline void warn_byte_range(Context& ctx, std::uint16_t value) {
  const auto as_signed = static_cast<std::int16_t>(value);
  if (ctx.warn_range && (as_signed < -128 || as_signed > 255) && output_pass_message_due(ctx)) {
    report_byte_range(ctx);
  }
}

// -Wundefined: the DB, DW or EQU value just evaluated read a label that is
// defined nowhere. ctx.undefined_count must be cleared before the evaluation.
inline void warn_undefined_label(Context& ctx) {
  if (ctx.warn_undefined && ctx.undefined_count != 0 && output_pass_message_due(ctx)) report_undefined_label(ctx);
}
