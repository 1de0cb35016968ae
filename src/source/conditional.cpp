/*
 * Keeps or skips source lines by condition, with two numbers in FileState: the depth of open
 * blocks and the depth at which skipping began. The dispatcher must see directives in skipped text
 * too, since nested blocks there still change the depth.
 */
#include "source/conditional.h"

#include "core/diagnostics.h"
#include "core/scanner.h"
#include "expr/evaluator.h"

namespace {

// %IF expression
void if_directive(Context& ctx, FileState& file) {
  ++file.if_level;
  // The level is raised before this return, so the nested block's %ENDIF has a level to take back;
  // its condition is never evaluated.
  if (is_skipping(file)) return;
  const Constant condition = evaluate_constant(ctx, ctx.cursor);
  if (condition.status == Constant::bad_expression) {
    report_error(ctx, "Bad expression");  // the block is assembled; the run fails anyway
    return;
  }
  // Undefined labels read as 0; the run fails anyway.
  if (condition.status == Constant::undefined_labels) report_error(ctx, "Undefined labels");
  if (condition.value == 0) file.skip_level = file.if_level;
  check_end_of_line(ctx, condition.end);
}

// %IFDEF name | %IFNDEF name
void ifdef_directive(Context& ctx, FileState& file, bool wanted) {
  ++file.if_level;
  if (is_skipping(file)) return;
  read_word(ctx);
  const bool found = find_label(ctx, current_word(ctx)) != nullptr;
  if (found != wanted) file.skip_level = file.if_level;
  check_end_of_line(ctx, ctx.cursor);
}

// Swaps the branches of the innermost block: skipping that began at this level ends, and with
// nothing skipped it begins here.
void else_directive(Context& ctx, FileState& file) {
  if (file.skip_level != -1 && file.if_level > file.skip_level) return;  // inside a skipped block
  if (file.skip_level == file.if_level) {
    file.skip_level = -1;
  } else if (file.skip_level == -1) {
    file.skip_level = file.if_level;
  }
  check_end_of_line(ctx, ctx.cursor);
}

void endif_directive(Context& ctx, FileState& file) {
  // Compared before the level drops: with skipping begun at 1, a nested %ENDIF at 2 leaves it on,
  // and the next one, at 1, ends it.
  if (file.skip_level == file.if_level) file.skip_level = -1;
  --file.if_level;
  check_end_of_line(ctx, ctx.cursor);
}

}  // namespace

bool conditional_directive(Context& ctx, FileState& file) {
  if (!current_word(ctx).starts_with('%')) return false;
  if (word_is(ctx, "%IF")) {
    if_directive(ctx, file);
  } else if (word_is(ctx, "%IFDEF")) {
    ifdef_directive(ctx, file, true);
  } else if (word_is(ctx, "%IFNDEF")) {
    ifdef_directive(ctx, file, false);
  } else if (word_is(ctx, "%ELSE")) {
    else_directive(ctx, file);
  } else if (word_is(ctx, "%ENDIF")) {
    endif_directive(ctx, file);
  } else {
    return false;
  }
  return true;
}
