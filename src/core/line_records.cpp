#include "core/line_records.h"

#include <cstring>
#include <limits>

namespace {

constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ULL;

std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * multiplier;
  return hash ^ (hash >> 29);
}

}  // namespace

// Eight bytes at a time: a line is hashed in both passes, so this stands on
// the path of every line.
std::uint64_t line_hash(std::string_view text) {
  std::uint64_t hash = mix(0, text.size());
  std::size_t pos = 0;
  for (; pos + 8 <= text.size(); pos += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + pos, 8);
    hash = mix(hash, word);
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, text.data() + pos, text.size() - pos);
  return mix(mix(hash, tail), hash >> 32);
}

void LineRecords::begin_line(std::uint64_t text_hash, bool skipping, std::uint16_t address,
                             std::uint16_t start_address) {
  LineRecord record;
  record.text_hash = text_hash;
  record.skipping = skipping;
  record.address = address;
  record.start_address = start_address;
  lines_.push_back(record);
  recording_ = true;
  spoiled_ = false;
  line_first_byte_ = bytes_.size();
  line_first_label_ = labels_.size();
}

void LineRecords::end_line(bool statement) {
  recording_ = false;
  LineRecord& record = lines_.back();
  const std::size_t label_count = labels_.size() - line_first_label_;
  record.replayable = statement && !spoiled_ && label_count <= std::numeric_limits<std::uint16_t>::max();
  if (!record.replayable) {
    bytes_.resize(line_first_byte_);
    labels_.resize(line_first_label_);
    return;
  }
  record.byte_count = static_cast<std::uint32_t>(bytes_.size() - line_first_byte_);
  record.label_count = static_cast<std::uint16_t>(label_count);
}

void LineRecords::rewind() {
  in_step_ = true;
  next_line_ = 0;
  taken_first_byte_ = 0;
  taken_first_label_ = 0;
}

const LineRecord* LineRecords::take(std::uint64_t text_hash, bool skipping) {
  if (!in_step_) return nullptr;
  if (next_line_ == lines_.size() || lines_[next_line_].text_hash != text_hash ||
      lines_[next_line_].skipping != skipping) {
    in_step_ = false;
    return nullptr;
  }
  if (next_line_ != 0) {
    const LineRecord& before = lines_[next_line_ - 1];
    taken_first_byte_ += before.byte_count;
    taken_first_label_ += before.label_count;
  }
  return &lines_[next_line_++];
}

std::span<const std::uint8_t> LineRecords::bytes_of(const LineRecord& record) const {
  return std::span<const std::uint8_t>(bytes_).subspan(taken_first_byte_, record.byte_count);
}

bool LineRecords::labels_unchanged(const LineRecord& record) const {
  for (std::size_t i = taken_first_label_; i < taken_first_label_ + record.label_count; ++i) {
    if (labels_[i].label->value != labels_[i].value) return false;
  }
  return true;
}
