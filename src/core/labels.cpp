#include "core/labels.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t initial_slots = 16;
// The index grows fourfold while it is small, so that a program's labels
// are copied into it fewer times, and twofold from this many slots (512 KB)
// on, where its memory and the cache it takes matter more.
constexpr std::size_t fourfold_below = std::size_t{1} << 16;
// From this many slots (128 KB) on, allocators map an index as a piece of its
// own, which realloc grows by remapping its pages; a smaller one lies among
// other pieces, where realloc would copy what the index is about to drop.
constexpr std::size_t remapped_from = std::size_t{1} << 14;

// A reference to a node: its block's number and where in the block it
// begins, in units of a node's alignment. A name too long for a block gets a
// block of its own, where it begins at 0.
constexpr std::size_t block_size = std::size_t{1} << 16;
constexpr std::size_t unit = alignof(LabelNode);
constexpr unsigned offset_bits = 16 - std::countr_zero(unit);
constexpr std::size_t block_limit = std::size_t{1} << (32 - offset_bits);
constexpr std::uint32_t offset_mask = (std::uint32_t{1} << offset_bits) - 1;

// A free slot names no node, by the reference of all ones, which no node has
// (a node that began there would not fit its block), and holds the hash 0.
// Every hash has its top bit set, so that 0 is no key's: a probe, which
// compares the hash first, tells a free slot by the hash too. The index takes
// the low bits, so the top one costs nothing short of two billion slots.
constexpr std::uint32_t no_node = ~std::uint32_t{0};
constexpr std::uint32_t hash_mark = std::uint32_t{1} << 31;

// The bytes a node and its name take, the name filled up with zeros to whole
// words, up to where the next node may begin.
constexpr std::size_t footprint(std::size_t length) { return sizeof(LabelNode) + (length + 7) / 8 * 8; }
static_assert(sizeof(LabelNode) % unit == 0);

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
Word little_endian(Word word) {
  if constexpr (std::endian::native == std::endian::big) {
    Word swapped = 0;
    for (std::size_t i = 0; i < sizeof word; ++i, word >>= 8) swapped = static_cast<Word>(swapped << 8 | (word & 0xFF));
    return swapped;
  }
  return word;
}

template <typename Word>
Word load(const char* text) {
  Word word;
  std::memcpy(&word, text, sizeof word);
  return little_endian(word);
}

void store_word(char* text, std::uint64_t word) {
  word = little_endian(word);
  std::memcpy(text, &word, sizeof word);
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
// zeros, and its length. Its node holds the same words, so that a look-up
// compares the last one whole, and the bytes before it a word at a time.
//
// The length goes in last, so that a prefix is hashed before the name after
// it is known. The last multiply leaves its high half best mixed, and the
// index takes the low bits of the result.
std::uint32_t finish(std::uint64_t hash, std::size_t length) {
  hash ^= length;
  hash ^= hash >> 32;
  return static_cast<std::uint32_t>(hash * multiplier >> 32) | hash_mark;
}

std::uint64_t mix_whole_words(std::uint64_t hash, std::string_view piece) {
  for (std::size_t at = 0; at + 8 <= piece.size(); at += 8) hash = mix(hash, load<std::uint64_t>(piece.data() + at));
  return hash;
}

// The bytes of a piece after its whole words, as the low bytes of a word.
[[gnu::always_inline]] inline std::uint64_t tail_of(std::string_view piece) {
  const std::size_t carried = piece.size() % 8;
  return carried == 0 ? 0 : load_tail(piece, carried);
}

// The digest of a name after whole words whose hash is `hash`, and which
// ends `carried` bytes (0 to 7) into a word, `carry` holding them as its low
// bytes: the name's first bytes fill that word up, and each word of the name
// gives the rest of one joined word and carries its last bytes into the next.
// `length` is that of the whole joined name; the last word is `last` when the
// name gives none.
LabelKey::Digest hash_joined(std::string_view name, std::size_t length, std::uint64_t hash, std::uint64_t carry,
                             std::size_t carried, std::uint64_t last) {
  const std::size_t words = name.size() / 8;
  const std::size_t rest = name.size() % 8;
  if (carried == 0) {
    for (std::size_t i = 0; i < words; ++i) hash = mix(hash, last = load<std::uint64_t>(name.data() + 8 * i));
    if (rest != 0) hash = mix(hash, last = load_tail(name, rest));
  } else {
    const unsigned shift = 8 * static_cast<unsigned>(carried);
    for (std::size_t i = 0; i < words; ++i) {
      const std::uint64_t word = load<std::uint64_t>(name.data() + 8 * i);
      hash = mix(hash, carry | word << shift);
      carry = word >> (64 - shift);
    }
    const std::uint64_t tail = rest == 0 ? 0 : load_tail(name, rest);
    hash = mix(hash, last = carry | tail << shift);
    if (carried + rest > 8) hash = mix(hash, last = tail >> (64 - shift));
  }
  return {finish(hash, length), last};
}

// Where the last word of a name of `length` bytes (at least 1) begins.
std::size_t last_word_at(std::size_t length) { return (length - 1) / 8 * 8; }

// The piece that holds all the bytes of the key before its last word, if one
// does: the prefix for most local labels, the name for a global label.
const char* head_piece(const LabelKey& key, std::size_t last_at) {
  if (key.prefix.size() >= last_at) return key.prefix.data();
  return key.prefix.empty() ? key.name.data() : nullptr;
}

// Whether `count` bytes of a node's name, read in whole words, are those of
// the piece at `piece`, which is read without touching a byte outside it.
bool same_bytes(const char* text, const char* piece, std::size_t count) {
  if (count < 8) {
    return count == 0 ||
           ((load<std::uint64_t>(text) ^ load_tail({piece, count}, count)) & (~std::uint64_t{0} >> (64 - 8 * count))) == 0;
  }
  for (std::size_t at = 0; at < count - 8; at += 8) {
    if (load<std::uint64_t>(text + at) != load<std::uint64_t>(piece + at)) return false;
  }
  return load<std::uint64_t>(text + count - 8) == load<std::uint64_t>(piece + count - 8);
}

// Copies `count` bytes of the piece at `piece` into a node's name, a word at
// a time: the bytes written after them belong to the node's name too, and
// are written again by what comes after.
void copy_bytes(char* text, const char* piece, std::size_t count) {
  if (count < 8) {
    if (count != 0) store_word(text, load_tail({piece, count}, count));
    return;
  }
  for (std::size_t at = 0; at < count - 8; at += 8) store_word(text + at, load<std::uint64_t>(piece + at));
  store_word(text + count - 8, load<std::uint64_t>(piece + count - 8));
}

// Copies the bytes of the key before its last word, which begins at
// `last_at`, into a node's name.
[[gnu::always_inline]] inline void copy_head(char* text, const LabelKey& key, std::size_t last_at) {
  if (const char* piece = head_piece(key, last_at)) {
    for (std::size_t at = 0; at < last_at; at += 8) store_word(text + at, load<std::uint64_t>(piece + at));
  } else {
    copy_bytes(text, key.prefix.data(), key.prefix.size());
    copy_bytes(text + key.prefix.size(), key.name.data(), last_at - key.prefix.size());
  }
}

char* name_of(LabelNode* node) { return reinterpret_cast<char*>(node + 1); }

// The last word first: numbered names differ at their end.
[[gnu::always_inline]] inline bool is_named(const LabelNode& node, const LabelKey& key) {
  const std::string_view full = node.name();
  const std::size_t length = key.prefix.size() + key.name.size();
  if (full.size() != length) return false;
  if (length == 0) return true;
  const std::size_t last_at = last_word_at(length);
  if (load<std::uint64_t>(full.data() + last_at) != key.last) return false;
  if (last_at == 0) return true;
  if (const char* piece = head_piece(key, last_at)) {
    for (std::size_t at = 0; at < last_at; at += 8) {
      if (load<std::uint64_t>(full.data() + at) != load<std::uint64_t>(piece + at)) return false;
    }
    return true;
  }
  return same_bytes(full.data(), key.prefix.data(), key.prefix.size()) &&
         same_bytes(full.data() + key.prefix.size(), key.name.data(), last_at - key.prefix.size());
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

void LabelPrefix::hash_words() const {
  words_hash_ = mix_whole_words(0, text_);
  tail_ = tail_of(text_);
  hashed_ = true;
}

// A global label's name mostly takes one or two words.
LabelKey::LabelKey(std::string_view name) : name(name), last(0) {
  const std::size_t length = name.size();
  if (length - 1 < 8) {
    last = load_tail(name, length);
    hash = finish(mix(0, last), length);
  } else if (length - 1 < 16) {
    last = load_tail(name, length - 8);
    hash = finish(mix(mix(0, load<std::uint64_t>(name.data())), last), length);
  } else {
    take(hash_joined(name, length, 0, 0, 0, 0));
  }
}

LabelKey::LabelKey(std::string_view prefix, std::string_view name) : prefix(prefix), name(name) {
  const std::uint64_t prefix_last = prefix.size() >= 8 ? load<std::uint64_t>(prefix.data() + prefix.size() / 8 * 8 - 8) : 0;
  take(hash_joined(name, prefix.size() + name.size(), mix_whole_words(0, prefix), tail_of(prefix), prefix.size() % 8,
                   prefix_last));
}

// A global label is mostly defined where it is set, its prefix not hashed
// yet: hashing it is part of its key.
[[gnu::flatten]] LabelKey::LabelKey(const LabelPrefix& label) : name(label.text_), last(0) {
  if (!label.hashed_) label.hash_words();
  const std::size_t length = label.text_.size();
  if (length % 8 != 0) {
    last = label.tail_;
    hash = finish(mix(label.words_hash_, last), length);
  } else {
    if (length != 0) last = load<std::uint64_t>(label.text_.data() + length - 8);
    hash = finish(label.words_hash_, length);
  }
}

// A local label's name mostly fits into the word its global label ends in:
// the joined name's last word is then the only one after the prefix's whole
// words.
LabelKey::LabelKey(const LabelPrefix& prefix, std::string_view name) : prefix(prefix.text_), name(name) {
  const std::size_t carried = prefix.text_.size() % 8;
  if (prefix.hashed_ && carried + name.size() - 1 < 8) {
    last = prefix.tail_ | (name.empty() ? 0 : load_tail(name, name.size()) << (8 * carried));
    hash = finish(mix(prefix.words_hash_, last), prefix.text_.size() + name.size());
    return;
  }
  take(digest_after(prefix, name));
}

[[gnu::noinline]] LabelKey::Digest LabelKey::digest_after(const LabelPrefix& prefix, std::string_view name) {
  if (!prefix.hashed_) prefix.hash_words();
  const std::size_t length = prefix.text_.size();
  const std::size_t carried = length % 8;
  const std::uint64_t prefix_last = length >= 8 ? load<std::uint64_t>(prefix.text_.data() + length - carried - 8) : 0;
  return hash_joined(name, length + name.size(), prefix.words_hash_, prefix.tail_, carried, prefix_last);
}

// The slot's hash is compared with the key's before it is taken for a free
// slot's: a slot that names the key takes one test.
[[gnu::always_inline]] inline LabelNode* LabelTable::probe(const LabelKey& key, std::size_t& free) const {
  for (std::size_t i = key.hash & mask_;; i = (i + 1) & mask_) {
    const Slot slot = slots_[i];
    if (slot.hash == key.hash) {
      LabelNode* node = node_at(slot.node);
      if (is_named(*node, key)) return node;
    } else if (slot.hash == 0) {
      free = i;
      return nullptr;
    }
  }
}

std::size_t LabelTable::free_slot(std::uint32_t hash) const {
  std::size_t i = hash & mask_;
  while (slots_[i].node != no_node) i = (i + 1) & mask_;
  return i;
}

[[gnu::always_inline]] inline LabelNode* LabelTable::look_up(const LabelKey& key) const {
  std::size_t free = 0;
  return slots_ == nullptr ? nullptr : probe(key, free);
}

LabelNode* LabelTable::find(const LabelKey& key) const { return look_up(key); }

// The key is made where it is looked up, so that it stays in registers.
[[gnu::flatten]] LabelNode* LabelTable::find(std::string_view name) const { return look_up(LabelKey(name)); }

namespace {

// A global label's key comes from its prefix, and a local label's goes on
// from there; both name the joined bytes.
[[gnu::always_inline]] inline LabelKey key_after(const LabelPrefix& prefix, std::string_view name) {
  return name.empty() ? LabelKey(prefix) : LabelKey(prefix, name);
}

}  // namespace

[[gnu::flatten]] LabelNode* LabelTable::find(const LabelPrefix& prefix, std::string_view name) const {
  return look_up(key_after(prefix, name));
}

// One probe: where it ends on a free slot, the name is new and goes there,
// unless the index must grow first. The index grows before the node is
// stored, so that running out of memory on either leaves no node unindexed.
[[gnu::always_inline]] inline LabelTable::Insertion LabelTable::add_key(const LabelKey& key, std::uint16_t value) {
  std::size_t i = 0;
  if (slots_ != nullptr) {
    if (LabelNode* node = probe(key, i)) return {node, false};
  }
  if (index_room_ == 0) [[unlikely]] {
    grow();
    i = free_slot(key.hash);
  }
  LabelNode* node = store(key, value, i);
  --index_room_;
  return {node, true};
}

LabelTable::Insertion LabelTable::insert(const LabelKey& key, std::uint16_t value) { return add_key(key, value); }

[[gnu::flatten]] LabelTable::Insertion LabelTable::insert(const LabelPrefix& prefix, std::string_view name,
                                                          std::uint16_t value) {
  return add_key(key_after(prefix, name), value);
}

LabelNode* LabelTable::node_at(std::uint32_t reference) const {
  unsigned char* block = blocks_[reference >> offset_bits].bytes.get();
  return std::launder(reinterpret_cast<LabelNode*>(block + (reference & offset_mask) * unit));
}

// Puts the node behind the last one, or at the start of a new block, and
// names it in the slot.
[[gnu::always_inline]] inline LabelNode* LabelTable::store(const LabelKey& key, std::uint16_t value,
                                                           std::size_t slot) {
  const std::size_t length = key.prefix.size() + key.name.size();
  const std::size_t size = footprint(length);
  if (size > room_) open_block(length);
  auto* node = new (free_) LabelNode(static_cast<std::uint32_t>(length), value, key.hash);
  if (length != 0) {
    char* text = name_of(node);
    const std::size_t last_at = last_word_at(length);
    if (last_at != 0) copy_head(text, key, last_at);
    store_word(text + last_at, key.last);
  }
  slots_[slot].hash = key.hash;
  slots_[slot].node = free_reference_;
  free_ += size;
  room_ -= size;
  free_reference_ += static_cast<std::uint32_t>(size / unit);
  return node;
}

// A block for the next node: a name too long for a block gets one of its own,
// which no node follows.
[[gnu::noinline]] void LabelTable::open_block(std::size_t length) {
  if (length > UINT32_MAX - block_size || blocks_.size() == block_limit) throw std::bad_alloc();
  const std::size_t size = std::max(footprint(length), block_size);
  blocks_.push_back({std::unique_ptr<unsigned char[]>(new unsigned char[size]), 0});
  if (blocks_.size() > 1) {
    Block& closed = blocks_[blocks_.size() - 2];
    closed.used = static_cast<std::size_t>(free_ - closed.bytes.get());
  }
  free_ = blocks_.back().bytes.get();
  room_ = size;
  free_reference_ = static_cast<std::uint32_t>((blocks_.size() - 1) << offset_bits);
}

// A large index in place: realloc moves it by remapping its pages, so that
// only the room added is fresh. The nodes, which hold their hashes, are
// indexed anew. It fails, with the index as it was, before anything moves.
[[gnu::noinline]] void LabelTable::grow() {
  const std::size_t old_size = slots_ == nullptr ? 0 : mask_ + 1;
  const std::size_t size = old_size == 0 ? initial_slots : old_size < fourfold_below ? 4 * old_size : 2 * old_size;
  const bool remapped = old_size >= remapped_from;
  void* grown = remapped ? std::realloc(slots_.get(), size * sizeof(Slot)) : std::malloc(size * sizeof(Slot));
  if (grown == nullptr) throw std::bad_alloc();
  if (remapped) static_cast<void>(slots_.release());  // realloc freed or kept it
  slots_.reset(static_cast<Slot*>(grown));
  std::fill_n(slots_.get(), size, Slot{0, no_node});
  mask_ = size - 1;
  index_room_ += size / 2 - old_size / 2;
  for_each_node([this](const LabelNode& node, std::uint32_t reference) {
    slots_[free_slot(node.hash_)] = {node.hash_, reference};
  });
}

template <typename Visit>
void LabelTable::for_each_node(Visit visit) const {
  for (std::size_t index = 0; index < blocks_.size(); ++index) {
    const Block& block = blocks_[index];
    const std::size_t used = index + 1 == blocks_.size() ? static_cast<std::size_t>(free_ - block.bytes.get()) : block.used;
    for (std::size_t at = 0; at < used;) {
      const auto* node = std::launder(reinterpret_cast<const LabelNode*>(block.bytes.get() + at));
      visit(*node, static_cast<std::uint32_t>(index << offset_bits | at / unit));
      at += footprint(node->name().size());
    }
  }
}

std::vector<const LabelNode*> LabelTable::in_order() const {
  std::vector<const LabelNode*> order;
  order.reserve(size());
  for_each_node([&order](const LabelNode& node, std::uint32_t) { order.push_back(&node); });
  if (!sort_nearly_ordered(order)) std::sort(order.begin(), order.end(), by_name);
  return order;
}
