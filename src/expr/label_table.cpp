/*
 * Stores labels in a deque that owns them, with a slot array of pointers into it as hash index.
 * Both find and add probe linearly from the name's hash, while in_order sorts pointers taken from
 * the deque. define_label turns exhausted memory into a message and an abandoned pass.
 */
#include "expr/label_table.h"

#include <algorithm>
#include <new>

#include "driver/context.h"
#include "output/diagnostics.h"

namespace {

constexpr std::size_t initial_slots = 1024;

// FNV-1a: cheap, and good enough for label names.
std::uint32_t hash_name(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return hash;
}

}  // namespace

LabelNode* LabelTable::find(std::string_view name) const {
  if (slots_.empty()) return nullptr;
  const std::uint32_t hash = hash_name(name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    LabelNode* node = slots_[i];
    // Nodes are never removed, so an empty slot proves the name absent; add keeps at least half
    // the slots empty, so the probe ends.
    if (node == nullptr) return nullptr;
    if (node->hash == hash && node->name == name) return node;
  }
}

LabelNode* LabelTable::add(std::string_view name, std::uint16_t value) {
  // Growing must come before the append, since grow indexes every node in the deque and the new
  // one would get two slots. With 1024 slots, the 513th label needs 1026 and doubles them.
  if ((nodes_.size() + 1) * 2 > slots_.size()) grow();
  LabelNode& node = nodes_.emplace_back(LabelNode{std::string(name), value, hash_name(name)});
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = node.hash & mask;
  while (slots_[i] != nullptr) i = (i + 1) & mask;
  slots_[i] = &node;
  return &node;
}

void LabelTable::grow() {
  slots_.assign(slots_.empty() ? initial_slots : slots_.size() * 2, nullptr);
  const std::size_t mask = slots_.size() - 1;
  for (LabelNode& node : nodes_) {
    // The wider mask changes home slots, so each node is placed afresh from its stored hash.
    std::size_t i = node.hash & mask;
    while (slots_[i] != nullptr) i = (i + 1) & mask;
    slots_[i] = &node;
  }
}

std::vector<const LabelNode*> LabelTable::in_order() const {
  std::vector<const LabelNode*> order;
  order.reserve(nodes_.size());
  for (const LabelNode& node : nodes_) order.push_back(&node);
  // std::string compares through char_traits<char>, which orders bytes as unsigned.
  std::sort(order.begin(), order.end(),
            [](const LabelNode* a, const LabelNode* b) { return a->name < b->name; });
  return order;
}

LabelNode* define_label(Context& ctx, std::string_view name, std::uint16_t value) {
  try {
    return ctx.labels.add(name, value);
  } catch (const std::bad_alloc&) {
    write_message(ctx, "Out of memory for label\n");
    ctx.abandon_pass = true;
    return nullptr;
  }
}

LabelNode* find_label(Context& ctx, std::string_view name) { return ctx.labels.find(name); }

void list_labels(Context& ctx) {
  std::string text;
  for (const LabelNode* node : ctx.labels.in_order()) {
    text = format_text("%-20s %04x\n", node->name.c_str(), node->value);
    ctx.listing_file.write(text);
  }
}
