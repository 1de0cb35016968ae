// The file layer as the assembler's modules see it: the file-system interface
// of the public header, and a buffered writer over one of its output files.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/kestrel.h"

using kestrel::FileIdentity;
using kestrel::FileSystem;
using kestrel::InputFile;
using kestrel::MessageSink;

// A buffered output file that remembers whether any write failed. It is
// opened once per run and written afresh by every pass; only `commit` puts
// it under its name, and one destroyed uncommitted is discarded.
class OutputBuffer {
 public:
  OutputBuffer() = default;
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  bool open(FileSystem& files, const std::string& name);
  bool is_open() const { return file_ != nullptr; }

  // Drops what was written, for the next pass.
  void restart();

  void put(unsigned char byte) {
    if (used_ == buffer_.size()) flush();
    buffer_[used_++] = static_cast<char>(byte);
  }
  void write(std::string_view text);

  // For writers that fill fixed-layout fields in place: `room` gives space for
  // `size` bytes (a few hundred at most; the buffer holds 16 KB) after the text
  // so far, and `advance` takes what was written there, up to `end`.
  char* room(std::size_t size) {
    if (buffer_.size() - used_ < size) flush();
    return buffer_.data() + used_;
  }
  void advance(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

  // Writes out what is buffered; false when any write since `open` or `restart` failed.
  bool finish();
  // Puts the file in place under its name; false when that failed.
  bool commit();

  // Writes out what is buffered and sends what is written after it to `file`
  // instead; gives the file it went to before. The NASM language puts the
  // bytes of its .data section after those of .text so.
  std::unique_ptr<kestrel::OutputFile> redirect(std::unique_ptr<kestrel::OutputFile> file);

  // Whether reading `file` would read what this output writes or replaces.
  bool reaches(const FileIdentity& file) const { return file_ != nullptr && file_->reaches(file); }

 private:
  void flush();

  std::unique_ptr<kestrel::OutputFile> file_;
  bool failed_ = false;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};
