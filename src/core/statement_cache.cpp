#include "core/statement_cache.h"

#include <cstring>

StatementCache::Key StatementCache::key_of(std::string_view text) {
  Key key;
  std::memcpy(key.words, text.data(), text.size());
  return key;
}

std::size_t StatementCache::index_of(const Key& key) {
  constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ULL;
  std::uint64_t hash = key.words[0] * multiplier;
  hash = (hash ^ key.words[1]) * multiplier;
  hash = (hash ^ key.words[2]) * multiplier;
  return static_cast<std::size_t>(hash >> (64 - index_bits));
}

std::span<const std::uint8_t> StatementCache::find(std::string_view text) const {
  if (entries_ == nullptr || text.empty() || text.size() > text_limit) return {};
  const Key key = key_of(text);
  const Entry& entry = entries_[index_of(key)];
  if (entry.byte_count == 0 || !(entry.key == key)) return {};
  return {entry.bytes, entry.byte_count};
}

void StatementCache::keep(std::string_view text, std::span<const std::uint8_t> bytes) {
  if (text.empty() || text.size() > text_limit || bytes.empty() || bytes.size() > byte_limit) return;
  if (entries_ == nullptr) entries_.reset(new Entry[std::size_t{1} << index_bits]);
  Entry& entry = entries_[index_of(key_of(text))];
  entry.key = key_of(text);
  entry.byte_count = static_cast<std::uint8_t>(bytes.size());
  std::memcpy(entry.bytes, bytes.data(), bytes.size());
}
