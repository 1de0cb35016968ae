#include "core/files.h"

#include <algorithm>

namespace {

constexpr std::size_t output_buffer_size = 1 << 14;

}  // namespace

bool OutputBuffer::open(FileSystem& files, const std::string& name) {
  file_ = files.create_output(name);
  failed_ = false;
  used_ = 0;
  if (buffer_.size() != output_buffer_size) buffer_.assign(output_buffer_size, 0);
  return file_ != nullptr;
}

void OutputBuffer::restart() {
  if (file_ == nullptr) return;
  used_ = 0;
  failed_ = !file_->restart();
}

void OutputBuffer::write(std::string_view text) {
  while (!text.empty()) {
    if (used_ == buffer_.size()) flush();
    const std::size_t take = std::min(text.size(), buffer_.size() - used_);
    text.copy(buffer_.data() + used_, take);
    used_ += take;
    text.remove_prefix(take);
  }
}

void OutputBuffer::flush() {
  if (!failed_ && used_ != 0 && !file_->write(buffer_.data(), used_)) failed_ = true;
  used_ = 0;
}

std::unique_ptr<kestrel::OutputFile> OutputBuffer::redirect(std::unique_ptr<kestrel::OutputFile> file) {
  flush();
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
