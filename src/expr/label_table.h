// The label table: every label, EQU and -d name of a run with its value.
// Lookups go through a hash index; the listing walks the names in byte order.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

struct Context;

struct LabelNode {
  std::string name;
  std::uint16_t value = 0;
  std::uint32_t hash = 0;  // of the name, to pass over most other names unread
};

class LabelTable {
 public:
  LabelNode* find(std::string_view name) const;
  // Adds a name that is not in the table yet; throws std::bad_alloc when memory runs out.
  LabelNode* add(std::string_view name, std::uint16_t value);
  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }
  // All nodes, ascending by name compared as unsigned bytes.
  std::vector<const LabelNode*> in_order() const;

 private:
  void grow();

  std::deque<LabelNode> nodes_;     // stable addresses
  std::vector<LabelNode*> slots_;  // open addressing, size a power of two
};

// Enters a new label. On exhaustion of memory writes "Out of memory for label",
// sets ctx.abandon_pass and gives nullptr.
LabelNode* define_label(Context& ctx, std::string_view name, std::uint16_t value);
LabelNode* find_label(Context& ctx, std::string_view name);
// Writes one listing line per label, in ascending name order.
void list_labels(Context& ctx);
