#include "source/label_step.h"

#include <string_view>

#include "core/diagnostics.h"
#include "core/line_records.h"
#include "core/origin.h"
#include "core/scanner.h"
#include "expr/evaluator.h"
#include "source/conditional.h"

namespace {

// The first pass creates the label; output passes recompute it and note a
// move. Gives the label, nullptr when it is redefined or missing. The label is
// named by the name after the prefix, a local label after the global label
// before it, never joined to it; with no prefix by the name alone. Every
// definition passes through here: it is part of its callers.
[[gnu::always_inline]] inline LabelNode* store_label(Context& ctx, const LabelPrefix* prefix, std::string_view name,
                                                     std::uint16_t value) {
  const std::string_view before = prefix != nullptr ? std::string_view(*prefix) : std::string_view();
  if (ctx.pass == Pass::first) {
    const auto [node, added] =
        prefix != nullptr ? define_label(ctx, *prefix, name, value) : define_label(ctx, LabelKey(name), value);
    if (node != nullptr && !added) {
      report_error(ctx, {"Redefined label '", before, name, "'"});
      return nullptr;
    }
    return node;
  }
  LabelNode* node = prefix != nullptr ? ctx.labels.find(*prefix, name) : ctx.labels.find(name);
  if (node == nullptr) {
    report_error(ctx, {"Inconsistency, label '", before, name, "' not found"});
    return nullptr;
  }
  if (node->value != value) {
    ctx.label_moved = true;
    if (ctx.records != nullptr) ctx.records->note_move();
  }
  node->value = value;
  return node;
}

}  // namespace

LabelNode* define_label_word(Context& ctx, std::string_view word, std::uint16_t value, bool opens_scope) {
  if (!word.empty() && word[0] == '.') return store_label(ctx, &ctx.global_label, word, value);
  if (!opens_scope) return store_label(ctx, nullptr, word, value);
  ctx.global_label.assign(word);
  return store_label(ctx, &ctx.global_label, std::string_view(), value);
}

// label := name ":" [ "EQU" expression | statement ]
bool label_step(Context& ctx, const FileState& file, LineState& line) {
  drop_last_word_char(ctx);
  const std::string_view word = current_word(ctx);
  const bool local = word.starts_with('.');
  if (!local) ctx.global_label.assign(word);
  read_word(ctx);
  if (is_skipping(file)) return false;
  // A global label is named by the prefix it has just set.
  const std::string_view name = local ? word : std::string_view();
  if (word_is(ctx, "EQU")) {
    std::uint16_t value = 0;
    ctx.undefined_count = 0;
    const char* end = evaluate(ctx, ctx.cursor, value);
    if (end == nullptr) {
      report_error(ctx, "bad expression");
      return true;
    }
    warn_undefined_label(ctx);
    LabelNode* node = store_label(ctx, &ctx.global_label, name, value);
    if (node != nullptr && ctx.records != nullptr) ctx.records->note_definition(node, !local);
    check_end_of_line(ctx, end);
    return true;
  }
  // A label that settles the origin lies at the new origin, and so does its line.
  if (settle_origin(ctx)) line.line_address = ctx.address;
  LabelNode* node = store_label(ctx, &ctx.global_label, name, ctx.address);
  if (node != nullptr && ctx.records != nullptr) ctx.records->note_definition(node, !local);
  return false;
}
