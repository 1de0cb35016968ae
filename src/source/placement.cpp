#include "source/placement.h"

#include <cstring>
#include <memory>

#include "expr/evaluator.h"
#include "output/diagnostics.h"
#include "output/output.h"
#include "source/scanner.h"

namespace {

constexpr unsigned org_fill = 0x00;
constexpr unsigned align_fill = 0x90;  // NOP

std::int16_t as_signed(std::uint16_t value) { return static_cast<std::int16_t>(value); }

// CPU 8086 ...
void cpu_directive(Context& ctx) {
  if (std::strncmp(skip_blanks(ctx.cursor), "8086", 4) != 0) report(ctx, true, "Unsupported processor requested");
}

// INCBIN "name"
void incbin_directive(Context& ctx, LineState& line) {
  read_word(ctx);
  check_end_of_line(ctx, ctx.cursor);
  if (ctx.word_length != 0 && ctx.word[0] == '"' && last_word_char(ctx) == '"') {
    line.pending_include = PendingInclude::binary;
  } else {
    report(ctx, true, "Missing quotes on incbin");
  }
}

// The argument of ORG and ALIGN: a constant expression. Gives the position
// after it, or nullptr after reporting.
const char* constant_argument(Context& ctx) {
  ctx.undefined_count = 0;
  const char* end = evaluate(ctx, skip_blanks(ctx.cursor), ctx.value);
  if (end == nullptr) {
    report(ctx, true, "Bad expression");
  } else if (ctx.undefined_count != 0) {
    report(ctx, true, "Cannot use undefined labels");
    end = nullptr;
  }
  return end;
}

// ORG expression: settles the origin, or fills with zeros up to the address.
void org_directive(Context& ctx, LineState& line) {
  const char* end = constant_argument(ctx);
  if (end == nullptr) return;
  if (ctx.origin_pending) {
    ctx.origin_pending = false;
    ctx.address = ctx.start_address = line.line_address = ctx.value;
  } else if (as_signed(ctx.value) < as_signed(ctx.address)) {
    report(ctx, true, "Backward address");
  } else {
    while (as_signed(ctx.address) < as_signed(ctx.value)) emit_byte(ctx, org_fill);
  }
  check_end_of_line(ctx, end);
}

// ALIGN expression: pads to the next multiple, also when already aligned.
void align_directive(Context& ctx) {
  const char* end = constant_argument(ctx);
  if (end == nullptr) return;
  const int step = as_signed(ctx.value);
  const int here = as_signed(ctx.address);
  if (step == 0) {
    report(ctx, true, "Bad expression");
    return;
  }
  const int quotient = here / step;
  // Only -32768 / -1 leaves the 16-bit range; it pads nothing.
  if (quotient <= INT16_MAX) {
    const std::int16_t target = as_signed(static_cast<std::uint16_t>(quotient * step + step));
    while (as_signed(ctx.address) < target) emit_byte(ctx, align_fill);
  }
  check_end_of_line(ctx, end);
}

}  // namespace

bool placement_directive(Context& ctx, LineState& line) {
  if (word_is(ctx, "USE16")) {
  } else if (word_is(ctx, "CPU")) {
    cpu_directive(ctx);
  } else if (word_is(ctx, "INCBIN")) {
    incbin_directive(ctx, line);
  } else if (word_is(ctx, "ORG")) {
    org_directive(ctx, line);
  } else if (word_is(ctx, "ALIGN")) {
    align_directive(ctx);
  } else {
    return false;
  }
  return true;
}

// TIMES count statement
bool read_times_count(Context& ctx, LineState& line) {
  ctx.undefined_count = 0;
  const char* end = evaluate(ctx, ctx.cursor, ctx.value);
  if (end == nullptr) {
    report(ctx, true, "bad expression");
    return false;
  }
  if (ctx.undefined_count != 0) {
    report(ctx, true, "non-constant expression");
    return false;
  }
  line.repeat_count = ctx.value;
  ctx.cursor = end;
  read_word(ctx);
  return true;
}

void include_binary(Context& ctx, const std::string& name) {
  const std::unique_ptr<InputFile> input = ctx.files.open_input(name);
  if (input == nullptr) {
    report(ctx, true, format_text("Cannot open '%s' for input", name.c_str()));
    return;
  }
  FileIdentity identity;
  bool is_regular = false;
  if (ctx.pass == Pass::first && input->identity(identity, is_regular) && is_regular) ctx.input_files.push_back(identity);
  unsigned char block[1 << 14];
  while (std::size_t got = input->read(block, sizeof block)) {
    for (std::size_t i = 0; i < got; ++i) emit_byte(ctx, block[i]);
  }
}
