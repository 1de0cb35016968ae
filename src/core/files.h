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

// A buffered output file that remembers whether any write failed.
class OutputBuffer {
 public:
  OutputBuffer() = default;
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  ~OutputBuffer() { close(); }

  bool open(FileSystem& files, const std::string& name);  // created or truncated
  bool is_open() const { return file_ != nullptr; }

  void put(unsigned char byte) {
    if (used_ == buffer_.size()) flush();
    buffer_[used_++] = static_cast<char>(byte);
  }
  void write(std::string_view text);

  // Flushes and closes; false when any write since `open` failed.
  bool close();

 private:
  void flush();

  std::unique_ptr<kestrel::OutputFile> file_;
  bool failed_ = false;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};
