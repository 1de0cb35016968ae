/*
 * Takes back what a line left in the byte and label stores when its record is not replayable,
 * readies the replay cursors before an output pass, and grows the byte store. Recording appends at
 * the ends of the stores, and the replay walks them in the same order, so rewind comes after the
 * recording, once the bytes no longer move.
 */
#include "core/line_records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

void LineRecords::repeat_bytes(std::size_t size, std::size_t times) {
  if (!bytes_.recording() || size == 0) return;
  if (deferring_) forget_deferral();  // a deferred statement's bytes are those of one
  bytes_.repeat(size, times);
}

// The record's byte and label counts stay zero, so take_next steps over it without moving the
// cursors into either store.
void LineRecords::forget_line() {
  if (deferring_) forget_deferral();
  bytes_.drop_line();
  labels_.drop(line_label_count_);
}

void LineRecords::rewind(const LabelTable& labels) {
  std::size_t name_start = 0;
  for (std::size_t block = 0;; ++block) {
    const std::span<Deferral> deferrals = deferrals_.block(block);
    if (deferrals.empty()) break;
    for (Deferral& deferral : deferrals) {
      if (deferral.label == nullptr) {
        const char* names = reinterpret_cast<const char*>(deferred_names_.data());
        deferral.label = labels.find(std::string_view(names + name_start, deferral.name_length));
      }
      // The names lie end to end without separators, so the offset moves on even past a label
      // found before an earlier pass.
      name_start += deferral.name_length;
      if (deferral.rows == nullptr && deferral.label != nullptr) {
        // Low byte first: 0x1234 is stored as 0x34, 0x12.
        bytes_.data()[deferral.field] = static_cast<std::uint8_t>(deferral.label->value);
        bytes_.data()[deferral.field + 1] = static_cast<std::uint8_t>(deferral.label->value >> 8);
      }
    }
  }
  next_deferral_ = 0;
  enter_block(0);
  next_bytes_ = bytes_.data();
  next_first_label_ = 0;
}

bool LineRecords::labels_hold(std::size_t first_label, std::size_t count) const {
  for (std::size_t i = first_label; i < first_label + count; ++i) {
    if (labels_[i]->value != labels_[i]->recorded_value) return false;
  }
  return true;
}

void LineRecords::ByteStore::push_slowly(std::uint8_t byte) {
  if (!recording_) return;
  make_room(1);
  *end_++ = byte;
}

void LineRecords::ByteStore::append_slowly(std::span<const std::uint8_t> bytes) {
  if (!recording_) return;
  make_room(bytes.size());
  std::memcpy(end_, bytes.data(), bytes.size());
  end_ += bytes.size();
}

// The bytes in place double with each copy: a TIMES of 65,535 repetitions
// takes 16 copies, not 65,535 insertions.
void LineRecords::ByteStore::repeat(std::size_t size, std::size_t times) {
  // With size 2 and times 3 the total is 8: copies of 2 and then 4 bytes fill it.
  const std::size_t total = size * (times + 1);
  if (static_cast<std::size_t>(room_end_ - end_) < total - size) make_room(total - size);
  // Taken after make_room, which may move the bytes.
  std::uint8_t* const first = end_ - size;
  for (std::size_t done = size; done < total; done *= 2) std::memcpy(first + done, first, std::min(done, total - done));
  end_ = first + total;
}

void LineRecords::ByteStore::make_room(std::size_t more) {
  // Both sizes are read before reserve, since a realloc that moves the piece leaves the old
  // cursors dangling.
  const std::size_t size = this->size();
  const std::size_t line_size = this->line_size();
  data_.reserve(size + more);
  end_ = data_.data() + size;
  line_start_ = end_ - line_size;
  data_end_ = data_.data() + data_.capacity();
  room_end_ = data_end_;
}

void LineRecords::Piece::grow(std::size_t size) {
  constexpr std::size_t first_capacity = 4096;
  const std::size_t capacity = std::max({first_capacity, 2 * capacity_, size});
  void* grown = std::realloc(data_.get(), capacity);
  // A failed realloc leaves the old piece intact, still owned by data_.
  if (grown == nullptr) throw std::bad_alloc();
  static_cast<void>(data_.release());  // realloc freed or kept it
  data_.reset(static_cast<std::uint8_t*>(grown));
  capacity_ = capacity;
}
