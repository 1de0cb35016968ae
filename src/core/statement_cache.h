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

  // The bytes that `text` gave, when they are kept; empty otherwise. Both
  // read text_limit bytes from the text's start, whatever its length.
  std::span<const std::uint8_t> find(std::string_view text) const {
    if (entries_ == nullptr || text.empty() || text.size() > text_limit) return {};
    const Key key = key_of(text);
    const Entry& entry = entries_[index_of(key)];
    if (entry.byte_count == 0 || !(entry.key == key)) return {};
    return {entry.bytes, entry.byte_count};
  }
  // Keeps the bytes that `text` gave, in place of what its entry held.
  void keep(std::string_view text, std::span<const std::uint8_t> bytes);

 private:
  static constexpr std::size_t byte_limit = 6;
  static constexpr int index_bits = 12;

  // The text zero-filled to its limit, as words, so that comparing is three
  // loads. A statement's text holds no NUL: the line is cut at its first.
  struct Key {
    std::uint64_t words[text_limit / 8];
    bool operator==(const Key&) const = default;
  };
  struct Entry {
    Key key = {};
    std::uint8_t byte_count = 0;  // none: the entry is free
    std::uint8_t bytes[byte_limit] = {};
  };
  static_assert(sizeof(Entry) == 32);

  // For a text of 1 to text_limit bytes.
  static Key key_of(std::string_view text) {
    Key key;
    std::memcpy(key.words, text.data(), sizeof key.words);
    const Key& mask = key_masks[text.size()];
    for (std::size_t word = 0; word < std::size(key.words); ++word) key.words[word] &= mask.words[word];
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

  std::unique_ptr<Entry[]> entries_;  // made when the first statement is kept
};
