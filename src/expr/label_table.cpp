#include "expr/label_table.h"

#include <algorithm>
#include <new>

#include "driver/context.h"
#include "output/diagnostics.h"

namespace {

constexpr std::size_t initial_slots = 1024;

// FNV-1a: cheap, and good enough for label names.
std::uint64_t hash_name(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ULL;
  return hash;
}

}  // namespace

LabelNode* LabelTable::find(std::string_view name) const {
  if (slots_.empty()) return nullptr;
  std::uint64_t hash = hash_name(name);
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.node == nullptr) return nullptr;
    if (slot.hash == hash && slot.node->name == name) return slot.node;
  }
}

LabelNode* LabelTable::add(std::string_view name, std::uint16_t value) {
  if ((nodes_.size() + 1) * 2 > slots_.size()) grow();
  LabelNode& node = nodes_.emplace_back(LabelNode{std::string(name), value});
  std::uint64_t hash = hash_name(name);
  std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].node != nullptr) i = (i + 1) & mask;
  slots_[i] = {hash, &node};
  return &node;
}

void LabelTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? initial_slots : old.size() * 2, Slot{});
  std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.node == nullptr) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].node != nullptr) i = (i + 1) & mask;
    slots_[i] = slot;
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
