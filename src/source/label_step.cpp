#include "source/label_step.h"

#include "expr/evaluator.h"
#include "output/diagnostics.h"
#include "source/conditional.h"
#include "source/reader.h"
#include "source/scanner.h"

namespace {

// The first pass creates the label; output passes recompute it and note a move.
void store_label(Context& ctx, std::uint16_t value) {
  LabelNode* node = find_label(ctx, ctx.label_name);
  if (ctx.pass == Pass::first) {
    if (node != nullptr) {
      report(ctx, true, format_text("Redefined label '%s'", ctx.label_name.c_str()));
      return;
    }
    ctx.last_label = define_label(ctx, ctx.label_name, value);
    return;
  }
  ctx.last_label = node;
  if (node == nullptr) {
    report(ctx, true, format_text("Inconsistency, label '%s' not found", ctx.label_name.c_str()));
    return;
  }
  if (node->value != value) ctx.label_moved = true;
  node->value = value;
}

}  // namespace

// label := name ":" [ "EQU" expression | statement ]
bool label_step(Context& ctx, const FileState& file) {
  drop_last_word_char(ctx);
  const std::string_view name(ctx.word, static_cast<std::size_t>(ctx.word_length));
  if (!name.empty() && name[0] == '.') {
    ctx.label_name = ctx.global_label;
    ctx.label_name += name;
  } else {
    ctx.label_name.assign(name);
    ctx.global_label = ctx.label_name;
  }
  read_word(ctx);
  if (is_skipping(file)) return false;
  if (word_is(ctx, "EQU")) {
    const char* end = evaluate(ctx, ctx.cursor, ctx.value);
    if (end == nullptr) {
      report(ctx, true, "bad expression");
      return true;
    }
    store_label(ctx, ctx.value);
    check_end_of_line(ctx, end);
    return true;
  }
  settle_origin(ctx);
  store_label(ctx, ctx.address);
  return false;
}
