#include "core/line_records.h"

#include <algorithm>
#include <cstring>

// The bytes in place double with each copy: a TIMES of 65,535 repetitions
// takes 16 copies, not 65,535 insertions.
void LineRecords::repeat_bytes(std::size_t size, std::size_t times) {
  if (!recording_ || size == 0) return;
  if (deferring_) forget_deferral();  // a deferred statement's bytes are those of one
  const std::size_t first = bytes_.size() - size;
  const std::size_t total = size * (times + 1);
  bytes_.resize(first + total);
  for (std::size_t done = size; done < total; done *= 2) {
    std::memcpy(bytes_.data() + first + done, bytes_.data() + first, std::min(done, total - done));
  }
}

void LineRecords::forget_line() {
  if (deferring_) forget_deferral();
  bytes_.resize(line_first_byte_);
  labels_.resize(line_first_label_);
}

void LineRecords::rewind(const LabelTable& labels) {
  for (Deferral& deferral : deferrals_) {
    if (deferral.label == nullptr) {
      deferral.label = labels.find(std::string_view(deferred_names_).substr(deferral.name_start, deferral.name_length));
    }
    if (deferral.rows == nullptr && deferral.label != nullptr) {
      bytes_[deferral.field] = static_cast<std::uint8_t>(deferral.label->value);
      bytes_[deferral.field + 1] = static_cast<std::uint8_t>(deferral.label->value >> 8);
    }
  }
  next_ = 0;
  next_deferral_ = 0;
  ahead_ = lines_.at(0);
  next_first_byte_ = 0;
  next_first_label_ = 0;
}

bool LineRecords::labels_hold(std::size_t first_label, std::size_t count) const {
  for (std::size_t i = first_label; i < first_label + count; ++i) {
    if (labels_[i].label->value != labels_[i].value) return false;
  }
  return true;
}
