/*
 * Serves reads from bytes in memory, and gathers output into a buffer that reaches its file in
 * blocks. Writers copy into the buffer, make_room flushes or grows it, and flush hands the bytes
 * on. A failed write only sets a flag, which finish and commit report, so callers need not test
 * each write.
 */
#include "core/files.h"

#include <algorithm>
#include <cstring>

std::size_t BytesInput::read(unsigned char* buffer, std::size_t size) {
  if (position_ >= bytes_->size()) return 0;
  const std::size_t take = std::min(size, bytes_->size() - position_);
  std::memcpy(buffer, bytes_->data() + position_, take);
  position_ += take;
  return take;
}

namespace {

// The buffer's first size, and the size at which it stops growing.
constexpr std::size_t first_buffer_size = 1 << 8;
constexpr std::size_t output_buffer_size = 1 << 14;

}  // namespace

bool OutputBuffer::open(FileSystem& files, const std::string& name) {
  file_ = files.create_output(name);
  failed_ = false;
  used_ = 0;
  return file_ != nullptr;
}

void OutputBuffer::restart() {
  if (file_ == nullptr) return;
  used_ = 0;
  failed_ = !file_->restart();
}

void OutputBuffer::write(std::string_view text) {
  while (!text.empty()) {
    if (used_ == capacity_) make_room(1);
    const std::size_t take = std::min(text.size(), capacity_ - used_);
    text.copy(buffer_.get() + used_, take);
    used_ += take;
    text.remove_prefix(take);
  }
}

void OutputBuffer::make_room(std::size_t size) {
  // Flushing sets used_ to 0, so a full buffer of 16384 bytes takes more without growing; a full
  // one of 256, asked for 1 byte, grows to 1024.
  if (used_ + size > output_buffer_size) flush();
  if (capacity_ - used_ >= size) return;
  std::size_t grown = capacity_ == 0 ? first_buffer_size : capacity_;
  while (grown - used_ < size) grown *= 4;
  std::unique_ptr<char[]> larger(new char[grown]);
  if (used_ != 0) std::memcpy(larger.get(), buffer_.get(), used_);
  buffer_ = std::move(larger);
  capacity_ = grown;
}

void OutputBuffer::flush() {
  // After a failure the bytes are dropped, yet used_ still returns to 0, so writers keep finding
  // room.
  if (!failed_ && used_ != 0 && !file_->write(buffer_.get(), used_)) failed_ = true;
  used_ = 0;
}

std::unique_ptr<kestrel::OutputFile> OutputBuffer::redirect(std::unique_ptr<kestrel::OutputFile> file) {
  flush();
  // The failure flag is left alone, so it covers both files.
  file_.swap(file);
  return file;
}

bool OutputBuffer::finish() {
  if (file_ == nullptr) return true;
  flush();
  return !failed_;
}

bool OutputBuffer::commit() {
  if (file_ == nullptr) return true;
  const bool committed = finish() && file_->commit();
  file_.reset();
  return committed;
}
