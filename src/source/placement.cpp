/*
 * Moves the output address as directives ask, and reads the count that a repeated statement starts
 * with. The line reader comes here with the word already read, and arguments are taken from the
 * cursor on. Addresses and arguments are compared as signed 16-bit values, so 0x8000 lies below 0.
 */
#include "source/placement.h"

#include <cstring>

#include "core/diagnostics.h"
#include "core/origin.h"
#include "core/scanner.h"
#include "expr/evaluator.h"
#include "output/output.h"

namespace {

constexpr unsigned org_fill = 0x00;
constexpr unsigned align_fill = 0x90;  // NOP

std::int16_t as_signed(std::uint16_t value) { return static_cast<std::int16_t>(value); }

// CPU 8086 ...
void cpu_directive(Context& ctx) {
  if (std::strncmp(skip_blanks(ctx.cursor), "8086", 4) != 0) report_error(ctx, "Unsupported processor requested");
}

// The argument of ORG and ALIGN: a constant expression. Gives false after reporting.
bool constant_argument(Context& ctx, Constant& argument) {
  argument = evaluate_constant(ctx, ctx.cursor);
  switch (argument.status) {
    case Constant::ok: return true;
    case Constant::bad_expression: report_error(ctx, "Bad expression"); return false;
    case Constant::undefined_labels: report_error(ctx, "Cannot use undefined labels"); return false;
  }
  return false;
}

// ORG expression: settles the origin, or fills with zeros up to the address.
void org_directive(Context& ctx, LineState& line) {
  Constant origin;
  if (!constant_argument(ctx, origin)) return;
  if (settle_origin_at(ctx, origin.value)) {
    // The listing line is written with this address, which was set before the origin was known.
    line.line_address = origin.value;
  } else if (as_signed(origin.value) < as_signed(ctx.address)) {
    report_error(ctx, "Backward address");
  } else {
    while (as_signed(ctx.address) < as_signed(origin.value)) emit_byte(ctx, org_fill);
  }
  check_end_of_line(ctx, origin.end);
}

// ALIGN expression: pads to the next multiple, also when already aligned.
void align_directive(Context& ctx) {
  Constant alignment;
  if (!constant_argument(ctx, alignment)) return;
  const int step = as_signed(alignment.value);
  const int here = as_signed(ctx.address);
  // A zero step must stop here, as the division below would trap on it.
  if (step == 0) {
    report_error(ctx, "Bad expression");
    return;
  }
  const int quotient = here / step;
  // Only -32768 / -1 leaves the 16-bit range; it pads nothing.
  if (quotient <= INT16_MAX) {
    // At address 5, ALIGN 4 gives quotient 1 and target 8, so three bytes are emitted; at 8 the
    // target is 12.
    const std::int16_t target = as_signed(static_cast<std::uint16_t>(quotient * step + step));
    while (as_signed(ctx.address) < target) emit_byte(ctx, align_fill);
  }
  check_end_of_line(ctx, alignment.end);
}

}  // namespace

// A word added here must also stand in directive_words in reader.cpp, or dispatch never asks for
// it.
bool placement_directive(Context& ctx, LineState& line) {
  // Accepted without effect; returning true keeps it from being assembled as a statement.
  if (word_is(ctx, "USE16")) {
  } else if (word_is(ctx, "CPU")) {
    cpu_directive(ctx);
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
  const Constant count = evaluate_constant(ctx, ctx.cursor);
  if (count.status == Constant::bad_expression) {
    report_error(ctx, "bad expression");
    return false;
  }
  if (count.status == Constant::undefined_labels) {
    report_error(ctx, "non-constant expression");
    return false;
  }
  line.repeat_count = count.value;
  ctx.cursor = count.end;
  // The first repetition is assembled from this word without reading it again.
  read_word(ctx);
  return true;
}
