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
// move. Gives the label, nullptr when it is redefined or missing. A local
// label's key is named after the global label before it, never joined to it.
// Every definition passes through here: it is part of its callers.
[[gnu::always_inline]] inline LabelNode* store_label(Context& ctx, const LabelKey& key, std::uint16_t value) {
  if (ctx.pass == Pass::first) {
    const auto [node, added] = define_label(ctx, key, value);
    if (node != nullptr && !added) {
      report_error(ctx, {"Redefined label '", key.prefix, key.name, "'"});
      return nullptr;
    }
    return node;
  }
  LabelNode* node = ctx.labels.find(key);
  if (node == nullptr) {
    report_error(ctx, {"Inconsistency, label '", key.prefix, key.name, "' not found"});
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
  if (!word.empty() && word[0] == '.') return store_label(ctx, LabelKey(ctx.global_label, word), value);
  if (!opens_scope) return store_label(ctx, LabelKey(word), value);
  ctx.global_label.assign(word);
  return store_label(ctx, LabelKey(ctx.global_label), value);
}

// label := name ":" [ "EQU" expression | statement ]
bool label_step(Context& ctx, const FileState& file, LineState& line) {
  drop_last_word_char(ctx);
  const std::string_view word = current_word(ctx);
  const bool local = word.starts_with('.');
  if (!local) ctx.global_label.assign(word);
  read_word(ctx);
  if (is_skipping(file)) return false;
  const LabelKey key = local ? LabelKey(ctx.global_label, word) : LabelKey(ctx.global_label);
  if (word_is(ctx, "EQU")) {
    std::uint16_t value = 0;
    ctx.undefined_count = 0;
    const char* end = evaluate(ctx, ctx.cursor, value);
    if (end == nullptr) {
      report_error(ctx, "bad expression");
      return true;
    }
    warn_undefined_label(ctx);
    LabelNode* node = store_label(ctx, key, value);
    if (node != nullptr && ctx.records != nullptr) ctx.records->note_definition(node, !local);
    check_end_of_line(ctx, end);
    return true;
  }
  // A label that settles the origin lies at the new origin, and so does its line.
  if (settle_origin(ctx)) line.line_address = ctx.address;
  LabelNode* node = store_label(ctx, key, ctx.address);
  if (node != nullptr && ctx.records != nullptr) ctx.records->note_definition(node, !local);
  return false;
}
