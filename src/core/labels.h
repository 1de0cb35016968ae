// The label table: every label, EQU and -d name of a run with its value.
// Lookups go through a hash index; the listing walks the names in byte order.
// A plain container: it reports nothing and knows nothing of the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// A label, with the bytes of its name right behind it in the table's storage,
// so that a look-up that finds it reads one place. It stays where it is for
// the table's life: the line records and the NASM language's address marks
// hold on to it.
class LabelNode {
 public:
  LabelNode(const LabelNode&) = delete;
  LabelNode& operator=(const LabelNode&) = delete;

  std::string_view name() const { return {reinterpret_cast<const char*>(this + 1), length_}; }

  std::uint16_t value = 0;

 private:
  friend class LabelTable;
  LabelNode(std::uint32_t length, std::uint16_t value) : value(value), length_(length) {}

  std::uint32_t length_;
};

// A name to look up or add, in two pieces, as a local label is named after
// its global label without the two being joined; hashed once, for a look-up
// and the addition after it.
struct LabelKey {
  LabelKey(std::string_view prefix, std::string_view name);

  std::string_view prefix;
  std::string_view name;
  std::uint32_t hash;
};

class LabelTable {
 public:
  LabelNode* find(std::string_view name) const { return find(std::string_view(), name); }
  // The label named by prefix and name joined.
  LabelNode* find(std::string_view prefix, std::string_view name) const;
  LabelNode* find(const LabelKey& key) const { return find(key.prefix, key.name, key.hash); }
  // Adds a name that is not in the table yet; throws std::bad_alloc when
  // memory runs out.
  LabelNode* add(const LabelKey& key, std::uint16_t value);
  LabelNode* add(std::string_view prefix, std::string_view name, std::uint16_t value) {
    return add(LabelKey(prefix, name), value);
  }
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  // All nodes, ascending by name compared as unsigned bytes.
  std::vector<const LabelNode*> in_order() const;

 private:
  // A slot of the index names its node by a 32-bit reference into the
  // storage and holds its hash, so that a look-up passes over the labels of
  // other hashes without reading them, and a slot takes eight bytes.
  struct Slot {
    std::uint32_t node;
    std::uint32_t hash;
  };
  // The nodes, one after the other in the order added, in blocks that never
  // move.
  struct Block {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t used;
  };

  LabelNode* find(std::string_view prefix, std::string_view name, std::uint32_t hash) const;
  LabelNode* node_at(std::uint32_t reference) const;
  std::uint32_t store(const LabelKey& key, std::uint16_t value);
  void place(Slot slot);
  void grow();

  std::vector<Block> blocks_;
  std::size_t count_ = 0;
  std::vector<Slot> slots_;  // open addressing, size a power of two
};
