#include "core/labels.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t initial_slots = 16;

// A reference to a node: its block's number and where in the block it
// begins, in units of a node's alignment. A name too long for a block gets a
// block of its own, where it begins at 0. No node has the reference of all
// ones, which marks a free slot: a node that began there would not fit its
// block.
constexpr std::size_t block_size = std::size_t{1} << 16;
constexpr std::size_t unit = alignof(LabelNode);
constexpr unsigned offset_bits = 16 - std::countr_zero(unit);
constexpr std::size_t block_limit = std::size_t{1} << (32 - offset_bits);
constexpr std::uint32_t offset_mask = (std::uint32_t{1} << offset_bits) - 1;
constexpr std::uint32_t no_node = ~std::uint32_t{0};

// The bytes a node and its name take, up to where the next node may begin.
constexpr std::size_t footprint(std::size_t length) { return (sizeof(LabelNode) + length + unit - 1) / unit * unit; }

// A name is hashed eight bytes at a time: a multiply a word, and its high
// bits folded down, so that the next multiply spreads them again (numbered
// names, which differ in a few bytes, would otherwise share hashes far more
// often than chance).
constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ULL;

constexpr std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * multiplier;
  return std::rotl(hash, 29) ^ hash >> 31;
}

// Words are taken little-endian on every machine, so that the bytes of a name
// fall into the same words however it is split into pieces.
template <typename Word>
Word load(const char* text) {
  Word word;
  std::memcpy(&word, text, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    Word swapped = 0;
    for (std::size_t i = 0; i < sizeof word; ++i, word >>= 8) swapped = static_cast<Word>(swapped << 8 | (word & 0xFF));
    return swapped;
  }
  return word;
}

// The last `count` (1 to 8) bytes of a piece of text, as the low bytes of a
// word, read without touching a byte outside the piece: a name may end
// anywhere in memory.
[[gnu::always_inline]] inline std::uint64_t load_tail(std::string_view piece, std::size_t count) {
  const char* end = piece.data() + piece.size();
  if (piece.size() >= 8) return load<std::uint64_t>(end - 8) >> (64 - 8 * count);
  const char* text = end - count;
  if (count >= 4) return load<std::uint32_t>(text) | std::uint64_t{load<std::uint32_t>(end - 4)} << (8 * (count - 4));
  const auto byte = [](char c) { return std::uint64_t{static_cast<unsigned char>(c)}; };
  return byte(text[0]) | byte(text[count / 2]) << (8 * (count / 2)) | byte(text[count - 1]) << (8 * (count - 1));
}

// A name is hashed as the words of its bytes, the last one filled up with
// zeros, and its length.
[[gnu::always_inline]] inline std::uint64_t mix_words(std::uint64_t hash, std::string_view piece) {
  std::size_t at = 0;
  for (; piece.size() - at > 8; at += 8) hash = mix(hash, load<std::uint64_t>(piece.data() + at));
  return at == piece.size() ? hash : mix(hash, load_tail(piece, piece.size() - at));
}

// The words of prefix and name joined. Where the prefix ends inside a word,
// the name's first bytes fill it up, and each word of the name gives the
// rest of one joined word and carries its last bytes into the next.
std::uint64_t mix_joined_words(std::uint64_t hash, std::string_view prefix, std::string_view name) {
  const std::size_t carried = prefix.size() % 8;
  if (carried == 0) return mix_words(mix_words(hash, prefix), name);
  const std::size_t prefix_words = prefix.size() / 8;
  for (std::size_t i = 0; i < prefix_words; ++i) hash = mix(hash, load<std::uint64_t>(prefix.data() + 8 * i));
  const unsigned shift = 8 * static_cast<unsigned>(carried);
  std::uint64_t carry = load_tail(prefix, carried);
  const std::size_t words = name.size() / 8;
  for (std::size_t i = 0; i < words; ++i) {
    const std::uint64_t word = load<std::uint64_t>(name.data() + 8 * i);
    hash = mix(hash, carry | word << shift);
    carry = word >> (64 - shift);
  }
  const std::size_t rest = name.size() % 8;
  const std::uint64_t last = rest == 0 ? 0 : load_tail(name, rest);
  hash = mix(hash, carry | last << shift);
  return carried + rest > 8 ? mix(hash, last >> (64 - shift)) : hash;
}

std::uint32_t hash_name(std::string_view prefix, std::string_view name) {
  const std::uint64_t start = (prefix.size() + name.size()) * multiplier;
  std::uint64_t hash = prefix.empty() ? mix_words(start, name) : mix_joined_words(start, prefix, name);
  // The last multiply leaves its high half best mixed, and the index takes
  // the low bits of the result.
  hash ^= hash >> 32;
  return static_cast<std::uint32_t>(hash * multiplier >> 32);
}

// Whether `count` bytes at a and at b are the same, read a word at a time,
// again without touching a byte outside either.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, std::size_t count) {
  if (count < 8) return count == 0 || load_tail({a, count}, count) == load_tail({b, count}, count);
  for (std::size_t at = 0; at < count - 8; at += 8) {
    if (load<std::uint64_t>(a + at) != load<std::uint64_t>(b + at)) return false;
  }
  return load<std::uint64_t>(a + count - 8) == load<std::uint64_t>(b + count - 8);
}

bool is_named(const LabelNode& node, std::string_view prefix, std::string_view name) {
  const std::string_view full = node.name();
  return full.size() == prefix.size() + name.size() && same_bytes(full.data(), prefix.data(), prefix.size()) &&
         same_bytes(full.data() + prefix.size(), name.data(), name.size());
}

// std::string_view compares through char_traits<char>, which orders bytes as unsigned.
bool by_name(const LabelNode* a, const LabelNode* b) { return a->name() < b->name(); }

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

LabelKey::LabelKey(std::string_view prefix, std::string_view name)
    : prefix(prefix), name(name), hash(hash_name(prefix, name)) {}

LabelNode* LabelTable::find(std::string_view prefix, std::string_view name) const {
  return find(prefix, name, hash_name(prefix, name));
}

LabelNode* LabelTable::find(std::string_view prefix, std::string_view name, std::uint32_t hash) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot slot = slots_[i];
    if (slot.node == no_node) return nullptr;
    if (slot.hash == hash) {
      LabelNode* node = node_at(slot.node);
      if (is_named(*node, prefix, name)) return node;
    }
  }
}

LabelNode* LabelTable::add(const LabelKey& key, std::uint16_t value) {
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const std::uint32_t reference = store(key, value);
  place({reference, key.hash});
  ++count_;
  return node_at(reference);
}

LabelNode* LabelTable::node_at(std::uint32_t reference) const {
  unsigned char* block = blocks_[reference >> offset_bits].bytes.get();
  return std::launder(reinterpret_cast<LabelNode*>(block + (reference & offset_mask) * unit));
}

// Puts the node behind the last one, or at the start of a new block.
std::uint32_t LabelTable::store(const LabelKey& key, std::uint16_t value) {
  const std::size_t length = key.prefix.size() + key.name.size();
  if (length > UINT32_MAX - block_size) throw std::bad_alloc();
  const std::size_t size = footprint(length);
  if (blocks_.empty() || blocks_.back().used + size > block_size) {
    if (blocks_.size() == block_limit) throw std::bad_alloc();
    blocks_.push_back({std::unique_ptr<unsigned char[]>(new unsigned char[std::max(size, block_size)]), 0});
  }
  Block& block = blocks_.back();
  unsigned char* at = block.bytes.get() + block.used;
  auto* node = new (at) LabelNode(static_cast<std::uint32_t>(length), value);
  char* name = reinterpret_cast<char*>(node + 1);
  if (!key.prefix.empty()) std::memcpy(name, key.prefix.data(), key.prefix.size());
  if (!key.name.empty()) std::memcpy(name + key.prefix.size(), key.name.data(), key.name.size());
  const auto reference = static_cast<std::uint32_t>((blocks_.size() - 1) << offset_bits | block.used / unit);
  block.used += size;
  return reference;
}

void LabelTable::place(Slot slot) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = slot.hash & mask;
  while (slots_[i].node != no_node) i = (i + 1) & mask;
  slots_[i] = slot;
}

// From the old index alone: each slot holds its node's hash.
void LabelTable::grow() {
  std::vector<Slot> old(slots_.empty() ? initial_slots : slots_.size() * 2, Slot{no_node, 0});
  slots_.swap(old);
  for (const Slot& slot : old) {
    if (slot.node != no_node) place(slot);
  }
}

std::vector<const LabelNode*> LabelTable::in_order() const {
  std::vector<const LabelNode*> order;
  order.reserve(count_);
  for (const Block& block : blocks_) {
    for (std::size_t at = 0; at < block.used;) {
      const auto* node = std::launder(reinterpret_cast<const LabelNode*>(block.bytes.get() + at));
      order.push_back(node);
      at += footprint(node->name().size());
    }
  }
  if (!sort_nearly_ordered(order)) std::sort(order.begin(), order.end(), by_name);
  return order;
}
