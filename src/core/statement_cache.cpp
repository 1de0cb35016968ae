#include "core/statement_cache.h"

void StatementCache::keep(std::string_view text, std::span<const std::uint8_t> bytes) {
  if (text.empty() || text.size() > text_limit || bytes.empty() || bytes.size() > byte_limit) return;
  if (entries_ == nullptr) entries_.reset(new Entry[std::size_t{1} << index_bits]);
  const Key key = key_of(text);
  Entry& entry = entries_[index_of(key)];
  entry.key = key;
  entry.byte_count = static_cast<std::uint8_t>(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) entry.bytes[i] = bytes[i];  // a call to copy would cost more
}
