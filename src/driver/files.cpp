/*
 * Wraps POSIX descriptors for reading, output and messages, and identifies files by device and
 * inode rather than by name. Output gathers in a buffer that goes to the descriptor when full and
 * on close; a failed write is remembered, later text is dropped, and close reports it. Messages
 * gather likewise in a pending string.
 */
#include "driver/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr std::size_t output_buffer_size = 1 << 14;

constexpr std::size_t message_buffer_size = 1 << 14;

// One write may take only part of the data, so this goes on from where it stopped; a call
// interrupted by a signal is repeated.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

FileIdentity identity_of(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), {}};
}

int open_for_reading(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  // A directory can be opened read-only, so it is refused here, by its type on the open
  // descriptor.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool identify_file(const std::string& name, FileIdentity& identity) {
  struct stat info;
  if (::stat(name.c_str(), &info) == 0) {
    identity = identity_of(info);
    return true;
  }
  // Not there yet: the directory that would hold it, and the last component.
  std::string::size_type slash = name.find_last_of('/');
  // The slash stays with the directory: "/a.bin" gives "/" and "a.bin", while a bare "a.bin" gives
  // "." and "a.bin".
  std::string directory = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  if (leaf.empty() || ::stat(directory.c_str(), &info) != 0) return false;
  identity = identity_of(info);
  identity.leaf = leaf;
  return true;
}

void remove_regular_file(const std::string& name) {
  struct stat info;
  // lstat does not follow a symbolic link, so links and devices such as /dev/null stay.
  if (::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(name.c_str());
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool InputFile::open(const std::string& name) {
  fd_ = open_for_reading(name);
  return fd_ >= 0;
}

std::size_t InputFile::read(unsigned char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(fd_, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

bool InputFile::identity(FileIdentity& identity, bool& is_regular) const {
  struct stat info;
  if (::fstat(fd_, &info) != 0) return false;
  identity = identity_of(info);
  is_regular = S_ISREG(info.st_mode);
  return true;
}

OutputFile::~OutputFile() { close(); }

bool OutputFile::open(const std::string& name) {
  close();
  fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  failed_ = false;
  used_ = 0;
  if (buffer_.size() != output_buffer_size) buffer_.assign(output_buffer_size, 0);
  return fd_ >= 0;
}

void OutputFile::write(std::string_view text) {
  while (!text.empty()) {
    // Needs the buffer sized by open; flush empties it even after a failure, so the loop then
    // finds room.
    if (used_ == buffer_.size()) flush();
    std::size_t take = std::min(text.size(), buffer_.size() - used_);
    text.copy(buffer_.data() + used_, take);
    used_ += take;
    text.remove_prefix(take);
  }
}

void OutputFile::flush() {
  if (!failed_ && !write_all(fd_, buffer_.data(), used_)) failed_ = true;
  used_ = 0;
}

void DescriptorSink::write(std::string_view text) {
  pending_.append(text);
  if (pending_.size() >= message_buffer_size) flush();
}

void DescriptorSink::flush() {
  write_all(fd_, pending_.data(), pending_.size());
  pending_.clear();
}

// Nothing open counts as success, so the destructor and open can call this at any time.
bool OutputFile::close() {
  if (fd_ < 0) return true;
  flush();
  if (::close(fd_) != 0) failed_ = true;
  fd_ = -1;
  return !failed_;
}
