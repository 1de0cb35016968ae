// The file layer as the assembler's modules see it: the file-system interface
// of the public header, and a buffered writer over one of its output files.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kestrel/kestrel.h"

using kestrel::FileIdentity;
using kestrel::FileSystem;
using kestrel::InputFile;
using kestrel::MessageSink;

// An input file read out of bytes held in memory: the files of MemoryFiles,
// and the non-regular inputs kept after their first open. Reads see the bytes
// as they are at each read, so a file truncated while open reads as ended.
class BytesInput final : public InputFile {
 public:
  BytesInput(std::shared_ptr<const std::string> bytes, FileIdentity identity, bool is_regular)
      : bytes_(std::move(bytes)), identity_(std::move(identity)), is_regular_(is_regular) {}

  std::size_t read(unsigned char* buffer, std::size_t size) override;
  std::optional<std::string_view> contents() const override { return std::string_view(*bytes_); }
  bool identity(FileIdentity& identity, bool& is_regular) const override {
    identity = identity_;
    is_regular = is_regular_;
    return true;
  }
  bool rewind() override {
    position_ = 0;
    return true;
  }

 private:
  std::shared_ptr<const std::string> bytes_;
  FileIdentity identity_;
  bool is_regular_;
  std::size_t position_ = 0;
};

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
    if (used_ == capacity_) make_room(1);
    buffer_[used_++] = static_cast<char>(byte);
  }
  void write(std::string_view text);

  // For writers that fill fixed-layout fields in place: `room` gives space for
  // `size` bytes (a few hundred at most; the buffer grows to 16 KB) after the text
  // so far, and `advance` takes what was written there, up to `end`.
  char* room(std::size_t size) {
    if (capacity_ - used_ < size) make_room(size);
    return buffer_.get() + used_;
  }
  void advance(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }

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
  // Room for `size` more bytes: the buffer grows while it is below its
  // bound, and is written out when what it holds would pass the bound.
  void make_room(std::size_t size);
  void flush();

  std::unique_ptr<kestrel::OutputFile> file_;
  bool failed_ = false;
  // Grows with what one pass writes, up to a bound, and is then written out
  // whenever it is full: a short output costs a short buffer. Never filled
  // before use: only the bytes put are ever read.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};
