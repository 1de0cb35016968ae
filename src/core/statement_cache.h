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

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

class StatementCache {
 public:
  // The bytes that `text` gave, when they are kept; empty otherwise.
  std::span<const std::uint8_t> find(std::string_view text) const;
  // Keeps the bytes that `text` gave, in place of what its entry held.
  void keep(std::string_view text, std::span<const std::uint8_t> bytes);

 private:
  static constexpr std::size_t text_limit = 24;
  static constexpr std::size_t byte_limit = 6;
  static constexpr int index_bits = 12;

  // The text zero-filled to its limit, as words, so that comparing is three
  // loads. A statement's text holds no NUL: the line is cut at its first.
  struct Key {
    std::uint64_t words[text_limit / 8] = {};
    bool operator==(const Key&) const = default;
  };
  struct Entry {
    Key key;
    std::uint8_t byte_count = 0;  // none: the entry is free
    std::uint8_t bytes[byte_limit] = {};
  };
  static_assert(sizeof(Entry) == 32);

  static Key key_of(std::string_view text);
  static std::size_t index_of(const Key& key);

  std::unique_ptr<Entry[]> entries_;  // made when the first statement is kept
};
