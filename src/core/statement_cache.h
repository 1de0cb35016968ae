// The bytes of statements whose bytes follow from their text alone: they read
// no label and no $, and gave no message. Programs repeat such statements
// (PUSH BP, IN AL,DX, RET) all over; a statement met again puts out the bytes
// it gave before without being matched and encoded once more.
//
// A fixed table of 4,096 entries, each the one statement of its hash kept
// last: memory stays bounded whatever the program, and a statement whose
// entry another took is assembled as usual. Only a text of up to 24
// characters that gave one to six bytes is kept.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <string_view>

#include "core/words.h"

class StatementCache {
 public:
  static constexpr std::size_t text_limit = 24;
  static constexpr std::size_t byte_limit = 6;

  // The bytes kept for a statement, in a word that is copied whole.
  struct Bytes {
    std::uint8_t bytes[byte_limit] = {};
    std::uint8_t count = 0;
    std::uint8_t unused = 0;
  };
  static_assert(sizeof(Bytes) == 8);

 private:
  static constexpr int index_bits = 12;

  // The text zero-filled to its limit, as words, so that comparing is three
  // loads. A statement's text holds no NUL (the line is cut at its first), so
  // that no text's key is that of a free entry, all zeros.
  struct Key {
    std::uint64_t words[text_limit / 8];
    bool operator==(const Key&) const = default;
  };
  struct Entry {
    Key key = {};
    Bytes bytes;
  };
  static_assert(sizeof(Entry) == 32);

 public:
  // A text looked up: its entry, none when the text cannot be kept, and its
  // key, so that keeping its bytes after a miss looks nothing up again.
  struct Probe {
    Entry* entry = nullptr;
    Key key;
  };
  // Reads text_limit bytes from the text's start, whatever its length.
  Probe probe(std::string_view text) {
    if (text.size() - 1 >= text_limit) return {};  // empty, or too long
    if (entries_ == nullptr) make_entries();
    Probe probe{.key = key_of(text)};
    probe.entry = &entries_[index_of(probe.key)];
    return probe;
  }
  // The bytes that the probe's text gave, when they are kept; none otherwise.
  static const Bytes* known(const Probe& probe) {
    return probe.entry != nullptr && probe.entry->key == probe.key ? &probe.entry->bytes : nullptr;
  }
  // Keeps the bytes that the probe's text gave, in place of what its entry held.
  static void keep(const Probe& probe, std::span<const std::uint8_t> bytes) {
    if (probe.entry == nullptr || bytes.empty() || bytes.size() > byte_limit) return;
    Entry& entry = *probe.entry;
    entry.key = probe.key;
    entry.bytes.count = static_cast<std::uint8_t>(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) entry.bytes.bytes[i] = bytes[i];  // a call to copy would cost more
  }

 private:
  void make_entries();

  // For a text of 1 to text_limit bytes.
  static Key key_of(std::string_view text) {
    const Key& mask = key_masks[text.size()];
    Key key;
    for (std::size_t word = 0; word < std::size(key.words); ++word) {
      std::uint64_t bytes;
      std::memcpy(&bytes, text.data() + 8 * word, sizeof bytes);
      key.words[word] = bytes & mask.words[word];
    }
    return key;
  }
  // Of a text of each length, what of its key's words is the text.
  static constexpr std::array<Key, text_limit + 1> key_masks = [] {
    std::array<Key, text_limit + 1> masks{};
    for (std::size_t size = 0; size <= text_limit; ++size) {
      for (std::size_t word = 0; word < std::size(masks[size].words); ++word) {
        const std::size_t left = size > 8 * word ? size - 8 * word : 0;
        masks[size].words[word] = first_bytes(left < 8 ? left : 8);
      }
    }
    return masks;
  }();
  static std::size_t index_of(const Key& key) {
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t hash = key.words[0] * multiplier;
    hash = (hash ^ key.words[1]) * multiplier;
    hash = (hash ^ key.words[2]) * multiplier;
    return static_cast<std::size_t>(hash >> (64 - index_bits));
  }

  std::unique_ptr<Entry[]> entries_;  // made when the first statement is looked up
};
