#include "source/conditional.h"

#include "expr/evaluator.h"
#include "output/diagnostics.h"
#include "source/scanner.h"

namespace {

// %IF expression
void if_directive(Context& ctx, FileState& file) {
  ++file.if_level;
  if (is_skipping(file)) return;
  ctx.undefined_count = 0;
  const char* end = evaluate(ctx, ctx.cursor, ctx.value);
  if (end == nullptr) {
    report(ctx, true, "Bad expression");  // the block is assembled; the run fails anyway
    return;
  }
  if (ctx.undefined_count != 0) report(ctx, true, "Undefined labels");
  if (ctx.value == 0) file.skip_level = file.if_level;
  check_end_of_line(ctx, end);
}

// %IFDEF name | %IFNDEF name
void ifdef_directive(Context& ctx, FileState& file, bool wanted) {
  ++file.if_level;
  if (is_skipping(file)) return;
  read_word(ctx);
  const bool found = find_label(ctx, std::string_view(ctx.word, static_cast<std::size_t>(ctx.word_length))) != nullptr;
  if (found != wanted) file.skip_level = file.if_level;
  check_end_of_line(ctx, ctx.cursor);
}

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
  if (file.skip_level == file.if_level) file.skip_level = -1;
  --file.if_level;
  check_end_of_line(ctx, ctx.cursor);
}

}  // namespace

bool conditional_directive(Context& ctx, FileState& file) {
  if (ctx.word[0] != '%') return false;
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
