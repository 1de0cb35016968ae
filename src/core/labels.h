// The label table: every label, EQU and -d name of a run with its value.
// Lookups go through a hash index; the listing walks the names in byte order.
// A plain container: it reports nothing and knows nothing of the run.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A label, with the bytes of its name right behind it in the table's storage,
// so that a look-up that finds it reads one place. It stays where it is for
// the table's life: the line records and the NASM language's address marks
// hold on to it. It keeps its hash, so that the index grows from the nodes
// alone.
class LabelNode {
 public:
  LabelNode(const LabelNode&) = delete;
  LabelNode& operator=(const LabelNode&) = delete;

  std::string_view name() const { return {reinterpret_cast<const char*>(this + 1), length_}; }

  std::uint16_t value = 0;
  // Its value when the first pass read it, which the line records compare
  // `value` with (core/line_records.h); a label keeps one value through the
  // first pass. It takes room that the node's alignment leaves free.
  std::uint16_t recorded_value = 0;

 private:
  friend class LabelTable;
  LabelNode(std::uint32_t length, std::uint16_t value, std::uint32_t hash)
      : value(value), length_(length), hash_(hash) {}

  std::uint32_t length_;
  std::uint32_t hash_;
};

// A global label as the prefix of the local labels after it: its text, and
// its hash as far as its whole eight-byte words, so that a local label's hash
// goes on from there rather than reading the global label's bytes again. A
// global label is set far more often than it names a local label (an output
// pass sets the scope of every line it replays, a table of constants has no
// local labels at all): its hash is taken when a key first needs it.
class LabelPrefix {
 public:
  LabelPrefix& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  void assign(std::string_view text) {
    text_.assign(text);
    hashed_ = false;
  }
  void clear() { assign(std::string_view()); }
  operator std::string_view() const { return text_; }
  bool operator==(std::string_view other) const { return text_ == other; }

 private:
  friend struct LabelKey;
  void hash_words() const;

  std::string text_;
  mutable bool hashed_ = true;
  mutable std::uint64_t words_hash_ = 0;  // of the whole words
  mutable std::uint64_t tail_ = 0;        // the bytes after them, as the low bytes of a word
};

// A name to look up or add, in two pieces, as a local label is named after
// its global label without the two being joined; hashed once, for a look-up
// or an insertion.
struct LabelKey {
  explicit LabelKey(std::string_view name);
  LabelKey(std::string_view prefix, std::string_view name);
  // A local label: the prefix's hash goes on with the name's bytes.
  LabelKey(const LabelPrefix& prefix, std::string_view name);
  // The global label itself.
  explicit LabelKey(const LabelPrefix& label);

  std::string_view prefix;
  std::string_view name;
  std::uint32_t hash;
  // The word that the joined name's last one to eight bytes make, taken
  // little-endian and filled up with zeros, as the hash took it: a look-up
  // compares it whole, and a new node stores it.
  std::uint64_t last;

  // The two that hashing a name gives, handed back in registers so that a
  // key made where it is looked up is never written out.
  struct Digest {
    std::uint32_t hash;
    std::uint64_t last;
  };

 private:
  // A local label's digest where it takes more than the word its prefix ends
  // in, or the prefix is not hashed yet.
  static Digest digest_after(const LabelPrefix& prefix, std::string_view name);
  void take(Digest digest) {
    hash = digest.hash;
    last = digest.last;
  }
};

class LabelTable {
 public:
  LabelNode* find(std::string_view name) const;
  // A local label, named after its global label; with no name, the global
  // label itself.
  LabelNode* find(const LabelPrefix& prefix, std::string_view name) const;
  // The label named by prefix and name joined.
  LabelNode* find(std::string_view prefix, std::string_view name) const { return find(LabelKey(prefix, name)); }
  LabelNode* find(const LabelKey& key) const;
  // The node of the key's name, added with the value unless the table holds
  // the name already, and whether it was added; throws std::bad_alloc when
  // memory runs out.
  struct Insertion {
    LabelNode* node;
    bool added;
  };
  Insertion insert(const LabelKey& key, std::uint16_t value);
  // The same for a local label named after its global label, or with no name
  // the global label itself, its key made where it probes.
  Insertion insert(const LabelPrefix& prefix, std::string_view name, std::uint16_t value);
  // The node of prefix and name joined, added with the value when it is new.
  LabelNode* add(std::string_view prefix, std::string_view name, std::uint16_t value) {
    return insert(LabelKey(prefix, name), value).node;
  }
  bool empty() const { return size() == 0; }
  std::size_t size() const { return (mask_ + 1) / 2 - index_room_; }
  // All nodes, ascending by name compared as unsigned bytes.
  std::vector<const LabelNode*> in_order() const;

 private:
  // A slot of the index names its node by a 32-bit reference into the
  // storage and holds its hash, so that a look-up passes over the labels of
  // other hashes without reading them, and a slot takes eight bytes.
  struct Slot {
    std::uint32_t hash;
    std::uint32_t node;
  };
  // The nodes, one after the other in the order added, in blocks that never
  // move. The bytes used are counted when a block is left for the next: the
  // last block's end where its free bytes begin.
  struct Block {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t used;
  };

  // The key's node, or none and the free slot where the probe ended; the
  // index must not be empty.
  LabelNode* probe(const LabelKey& key, std::size_t& free) const;
  LabelNode* look_up(const LabelKey& key) const;
  Insertion add_key(const LabelKey& key, std::uint16_t value);
  std::size_t free_slot(std::uint32_t hash) const;
  LabelNode* node_at(std::uint32_t reference) const;
  LabelNode* store(const LabelKey& key, std::uint16_t value, std::size_t slot);
  void open_block(std::size_t length);
  void grow();
  // Calls visit(node, reference) on every node, in the order added.
  template <typename Visit>
  void for_each_node(Visit visit) const;

  std::vector<Block> blocks_;
  // The last block's free bytes: where they begin, how many a node may take,
  // and the reference of a node that begins there.
  unsigned char* free_ = nullptr;
  std::size_t room_ = 0;
  std::uint32_t free_reference_ = 0;
  // Open addressing over a power of two of slots, none before the first
  // insertion; the mask is their number less one. At most half of them are
  // taken: the room counts the nodes the index takes before it must grow.
  struct FreeIndex {
    void operator()(Slot* slots) const { std::free(slots); }
  };
  std::unique_ptr<Slot[], FreeIndex> slots_;
  std::size_t mask_ = 0;
  std::size_t index_room_ = 0;
};
