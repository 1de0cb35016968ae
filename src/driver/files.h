// The file layer: every file the assembler reads or writes is reached through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Identity of a file, for telling whether two names reach the same file.
// A name that does not exist yet is identified by its directory and last
// component, so that two spellings of one new file still compare equal.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string leaf;  // empty for an existing file

  bool operator==(const FileIdentity&) const = default;
};

// Identity of what writing to `name` would reach; false when nothing can be said.
bool identify_file(const std::string& name, FileIdentity& identity);

// Removes `name` only when it is itself a regular file (not a link, device or pipe).
void remove_regular_file(const std::string& name);

// A file opened for reading, read in blocks of raw bytes: source files and INCBIN files.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  bool open(const std::string& name);  // false when it cannot be opened or is a directory
  std::size_t read(unsigned char* buffer, std::size_t size);  // 0 at the end or on an error
  bool identity(FileIdentity& identity, bool& is_regular) const;

 private:
  int fd_ = -1;
};

// Where messages go: standard error in the executable, a string in tests.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void write(std::string_view text) = 0;
};

// Messages written to a file descriptor, buffered until flush or destruction.
class DescriptorSink final : public MessageSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  DescriptorSink(const DescriptorSink&) = delete;
  DescriptorSink& operator=(const DescriptorSink&) = delete;
  ~DescriptorSink() override { flush(); }

  void write(std::string_view text) override;
  void flush();

 private:
  int fd_;
  std::string pending_;
};

// A buffered output file that remembers whether any write failed.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  bool open(const std::string& name);  // created or truncated
  bool is_open() const { return fd_ >= 0; }

  void put(unsigned char byte) {
    if (used_ == buffer_.size()) flush();
    buffer_[used_++] = static_cast<char>(byte);
  }
  void write(std::string_view text);

  // Flushes and closes; false when any write since `open` failed.
  bool close();

 private:
  void flush();

  int fd_ = -1;
  bool failed_ = false;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};
