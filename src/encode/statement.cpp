#include "encode/statement.h"

#include "core/diagnostics.h"
#include "core/scanner.h"
#include "encode/instruction_table.h"
#include "encode/matcher.h"
#include "expr/evaluator.h"
#include "output/output.h"

namespace {

void bad_data_expression(Context& ctx) { message_error(ctx, "bad expression"); }

// string := '"' { string-character } '"'
const char* emit_string(Context& ctx, const char* pos) {
  std::uint16_t character = 0;
  while (*pos != '\0' && *pos != '"') {
    if (*pos != '\\') {  // a character that stands for itself, as parse_string_char reads it
      emit_byte(ctx, static_cast<unsigned char>(*pos++));
      continue;
    }
    const char* next = parse_string_char(ctx, pos, character);
    if (next == pos) {
      ++pos;  // a bad escape: it has been reported; go on after its backslash
      continue;
    }
    emit_byte(ctx, character & 0xFF);
    pos = next;
  }
  if (*pos == '"') return pos + 1;
  message_error(ctx, "unterminated string");
  return nullptr;
}

// db := "DB" item { "," item }, item := string | expression
// (DB, DW and the report of an unknown instruction are kept out of line, so
// that the far more common instruction statements set up no room for them.)
[[gnu::noinline]] void assemble_db(Context& ctx) {
  const char* pos = ctx.cursor;
  for (;;) {
    pos = skip_blanks(pos);
    if (*pos == '"') {
      pos = emit_string(ctx, pos + 1);
      if (pos == nullptr) return;
    } else {
      std::uint16_t value = 0;
      ctx.undefined_count = 0;
      pos = evaluate(ctx, pos, value);
      if (pos == nullptr) return bad_data_expression(ctx);
      warn_undefined_label(ctx);
      warn_byte_range(ctx, value);
      emit_byte(ctx, value & 0xFF);
    }
    pos = skip_blanks(pos);
    if (*pos != ',') return check_end_of_line(ctx, pos);
    ++pos;
  }
}

// dw := "DW" expression { "," expression }
[[gnu::noinline]] void assemble_dw(Context& ctx) {
  const char* pos = ctx.cursor;
  for (;;) {
    std::uint16_t value = 0;
    ctx.undefined_count = 0;
    pos = evaluate(ctx, pos, value);
    if (pos == nullptr) return bad_data_expression(ctx);
    warn_undefined_label(ctx);
    emit_byte(ctx, value & 0xFF);
    emit_byte(ctx, value >> 8);
    pos = skip_blanks(pos);
    if (*pos != ',') return check_end_of_line(ctx, pos);
    ++pos;
  }
}

[[gnu::noinline]] void undefined_instruction(Context& ctx) {
  const LineRest rest = rest_of_line(ctx);
  report_error(ctx, {"Undefined instruction '", current_word(ctx), " ", rest.text, rest.cut, rest.after, "'"});
}

// The first row of the word's mnemonic that fits; every word after a complete
// instruction on the line is another instruction (prefixes are written so).
// (The line buffer holds eight bytes from any word of it, as mnemonic_rows reads.)
static_assert(line_slack >= 8);
void assemble_instructions(Context& ctx) {
  while (!current_word(ctx).empty()) {
    const char* end = match_first_row(ctx, ctx.cursor, mnemonic_rows(current_word(ctx)));
    if (end == nullptr) return undefined_instruction(ctx);
    read_word_from(ctx, end);
  }
}

}  // namespace

void assemble_statement(Context& ctx) {
  if (word_is(ctx, "DB")) return assemble_db(ctx);
  if (word_is(ctx, "DW")) return assemble_dw(ctx);
  assemble_instructions(ctx);
}
