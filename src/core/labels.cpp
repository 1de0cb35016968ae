#include "core/labels.h"

#include <algorithm>

namespace {

constexpr std::size_t initial_slots = 16;
constexpr std::uint32_t hash_start = 2166136261u;

// FNV-1a: cheap, good enough for label names, and taken piece by piece.
std::uint32_t hash_more(std::uint32_t hash, std::string_view text) {
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

// std::string compares through char_traits<char>, which orders bytes as unsigned.
bool by_name(const LabelNode* a, const LabelNode* b) { return a->name < b->name; }

// Labels are mostly defined in name order (numbered routines, each followed by
// its local labels; tables of constants), which an insertion sort puts right
// in about one comparison a label. It gives up, the nodes left in some order,
// after eight moves a label: a table far from order then goes to std::sort,
// which the work given up adds only a fraction to.
bool sort_nearly_ordered(std::vector<const LabelNode*>& order) {
  std::size_t moves_left = 8 * order.size();
  for (std::size_t next = 1; next < order.size(); ++next) {
    const LabelNode* node = order[next];
    std::size_t hole = next;
    for (; hole > 0 && by_name(node, order[hole - 1]); --hole) {
      if (moves_left-- == 0) {
        order[hole] = node;
        return false;
      }
      order[hole] = order[hole - 1];
    }
    order[hole] = node;
  }
  return true;
}

}  // namespace

LabelNode* LabelTable::find(std::string_view prefix, std::string_view name) const {
  if (slots_.empty()) return nullptr;
  const std::uint32_t hash = hash_more(hash_more(hash_start, prefix), name);
  const std::size_t length = prefix.size() + name.size();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.node == nullptr) return nullptr;
    if (slot.hash == hash && slot.node->name.size() == length && slot.node->name.starts_with(prefix) &&
        slot.node->name.ends_with(name)) {
      return slot.node;
    }
  }
}

LabelNode* LabelTable::add(std::string_view prefix, std::string_view name, std::uint16_t value) {
  if ((nodes_.size() + 1) * 2 > slots_.size()) grow();
  std::string joined;
  joined.reserve(prefix.size() + name.size());
  joined.append(prefix).append(name);
  LabelNode& node = nodes_.emplace_back(LabelNode{std::move(joined), value, hash_more(hash_more(hash_start, prefix), name)});
  place(node);
  return &node;
}

void LabelTable::place(LabelNode& node) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = node.hash & mask;
  while (slots_[i].node != nullptr) i = (i + 1) & mask;
  slots_[i] = {&node, node.hash};
}

void LabelTable::grow() {
  slots_.assign(slots_.empty() ? initial_slots : slots_.size() * 2, Slot{});
  for (LabelNode& node : nodes_) place(node);
}

std::vector<const LabelNode*> LabelTable::in_order() const {
  std::vector<const LabelNode*> order;
  order.reserve(nodes_.size());
  for (const LabelNode& node : nodes_) order.push_back(&node);
  if (!sort_nearly_ordered(order)) std::sort(order.begin(), order.end(), by_name);
  return order;
}
