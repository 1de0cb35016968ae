#include "encode/nasm_data.h"

#include <string>

#include "core/diagnostics.h"
#include "core/scanner.h"
#include "expr/nasm_expression.h"
#include "output/output.h"

namespace {

constexpr struct {
  std::string_view word;
  int size;
  bool reserves;
} data_words[] = {
    {"DB", 1, false}, {"DW", 2, false}, {"DD", 4, false}, {"RESB", 1, true}, {"RESW", 2, true}, {"RESD", 4, true},
};

void emit_little_endian(Context& ctx, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) emit_byte(ctx, static_cast<unsigned>(value >> (8 * i)) & 0xFF);
}

// Quoted text as a data item: its bytes, padded with zeros to a whole item.
void emit_text(Context& ctx, const std::string& bytes, int size) {
  for (char c : bytes) emit_byte(ctx, static_cast<unsigned char>(c));
  for (std::size_t i = bytes.size(); i % static_cast<std::size_t>(size) != 0; ++i) emit_byte(ctx, 0);
}

bool ends_item(const char* pos) { return *pos == ',' || *pos == '\0' || *pos == ';'; }

// data := item { "," item }, item := text | expression (text alone is its
// bytes; within an expression it is a character constant)
void define_data(Context& ctx, int size, const char* pos) {
  std::string bytes;  // of one item, its room kept for the next
  for (;;) {
    pos = skip_blanks(pos);
    bytes.clear();
    const char* after_text = is_nasm_quote(*pos) ? nasm_string(ctx, pos, bytes) : pos;
    if (after_text == nullptr) return;
    if (after_text != pos && ends_item(skip_blanks(after_text))) {
      emit_text(ctx, bytes, size);
      pos = skip_blanks(after_text);
    } else {
      NasmValue value;
      const long long errors_before = ctx.error_count;
      pos = nasm_evaluate_number(ctx, pos, value);
      if (pos == nullptr && ctx.error_count == errors_before) return message_error(ctx, "bad expression");
      if (pos == nullptr) return;
      // NASM leaves an address unchecked: the output, not the source, places it.
      if (!value.is_address()) warn_value_range(ctx, value.number, size, ValueBounds::either_sign);
      emit_little_endian(ctx, static_cast<std::uint64_t>(value.number), size);
    }
    if (*pos != ',') return check_end_of_line(ctx, pos);
    ++pos;
  }
}

// reserve := expression, a count of items known in every pass
void reserve_data(Context& ctx, int size, const char* pos) {
  ctx.undefined_count = 0;
  std::int64_t count = 0;
  pos = nasm_evaluate_number(ctx, pos, count);
  if (pos == nullptr) return report_error(ctx, "bad expression");
  if (ctx.undefined_count != 0) return report_error(ctx, "non-constant expression");
  if (count < 0 || count > 0xFFFF / size) return report_error(ctx, "bad reservation size");
  if (ctx.nasm.section == NasmSection::bss) {
    ctx.address = static_cast<std::uint16_t>(ctx.address + count * size);  // addresses, and no bytes
  } else {
    for (std::int64_t i = 0; i < count * size; ++i) emit_byte(ctx, 0);
  }
  check_end_of_line(ctx, pos);
}

}  // namespace

int nasm_data_size(std::string_view word) {
  for (const auto& data : data_words) {
    if (data.word == word) return data.size;
  }
  return 0;
}

void assemble_nasm_data(Context& ctx, std::string_view word, const char* pos) {
  for (const auto& data : data_words) {
    if (data.word != word) continue;
    if (data.reserves) return reserve_data(ctx, data.size, pos);
    ctx.undefined_count = 0;
    define_data(ctx, data.size, pos);
    if (ctx.pass == Pass::output && ctx.undefined_count != 0) {
      message_error(ctx, {"undefined label '", ctx.undefined_name, "'"});
    }
    return;
  }
}
