#include "core/labels.h"

#include <algorithm>

namespace {

constexpr std::size_t initial_slots = 1024;
constexpr std::uint32_t hash_start = 2166136261u;

// FNV-1a: cheap, good enough for label names, and taken piece by piece.
std::uint32_t hash_more(std::uint32_t hash, std::string_view text) {
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

}  // namespace

LabelNode* LabelTable::find(std::string_view prefix, std::string_view name) const {
  if (slots_.empty()) return nullptr;
  const std::uint32_t hash = hash_more(hash_more(hash_start, prefix), name);
  const std::size_t length = prefix.size() + name.size();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    LabelNode* node = slots_[i];
    if (node == nullptr) return nullptr;
    if (node->hash == hash && node->name.size() == length && node->name.starts_with(prefix) &&
        node->name.ends_with(name)) {
      return node;
    }
  }
}

LabelNode* LabelTable::add(std::string_view prefix, std::string_view name, std::uint16_t value) {
  if ((nodes_.size() + 1) * 2 > slots_.size()) grow();
  std::string joined;
  joined.reserve(prefix.size() + name.size());
  joined.append(prefix).append(name);
  LabelNode& node = nodes_.emplace_back(LabelNode{std::move(joined), value, hash_more(hash_more(hash_start, prefix), name)});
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
