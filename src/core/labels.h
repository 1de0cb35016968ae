// The label table: every label, EQU and -d name of a run with its value.
// Lookups go through a hash index; the listing walks the names in byte order.
// A plain container: it reports nothing and knows nothing of the run.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

struct LabelNode {
  std::string name;
  std::uint16_t value = 0;
  std::uint32_t hash = 0;  // of the name, to pass over most other names unread
};

class LabelTable {
 public:
  LabelNode* find(std::string_view name) const { return find(std::string_view(), name); }
  // The label named by prefix and name joined, as a local label is named
  // after its global one, without joining them.
  LabelNode* find(std::string_view prefix, std::string_view name) const;
  // Adds a name (prefix and name joined) that is not in the table yet; throws
  // std::bad_alloc when memory runs out.
  LabelNode* add(std::string_view prefix, std::string_view name, std::uint16_t value);
  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }
  // All nodes, ascending by name compared as unsigned bytes.
  std::vector<const LabelNode*> in_order() const;

 private:
  void grow();

  // A slot of the index holds its label's hash, so that a look-up passes
  // over the labels of other hashes without reading them.
  struct Slot {
    LabelNode* node = nullptr;
    std::uint32_t hash = 0;
  };

  void place(LabelNode& node);

  std::deque<LabelNode> nodes_;  // stable addresses
  std::vector<Slot> slots_;      // open addressing, size a power of two
};
