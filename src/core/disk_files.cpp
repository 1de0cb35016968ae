// The real file system, through POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kestrel/kestrel.h"

namespace kestrel {
namespace {

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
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

class DiskInput final : public InputFile {
 public:
  explicit DiskInput(int fd) : fd_(fd) {}
  DiskInput(const DiskInput&) = delete;
  DiskInput& operator=(const DiskInput&) = delete;
  ~DiskInput() override { ::close(fd_); }

  std::size_t read(unsigned char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return 0;
    }
  }

  bool identity(FileIdentity& identity, bool& is_regular) const override {
    struct stat info;
    if (::fstat(fd_, &info) != 0) return false;
    identity = identity_of(info);
    is_regular = S_ISREG(info.st_mode);
    return true;
  }

 private:
  int fd_;
};

class DiskOutput final : public OutputFile {
 public:
  explicit DiskOutput(int fd) : fd_(fd) {}
  DiskOutput(const DiskOutput&) = delete;
  DiskOutput& operator=(const DiskOutput&) = delete;
  ~DiskOutput() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool write(const char* data, std::size_t size) override { return write_all(fd_, data, size); }

  bool close() override {
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<InputFile> DiskFiles::open_input(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<DiskInput>(fd);
}

std::unique_ptr<OutputFile> DiskFiles::create_output(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return std::make_unique<DiskOutput>(fd);
}

void DiskFiles::remove_output(const std::string& name) {
  struct stat info;
  if (::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(name.c_str());
}

bool DiskFiles::identify(const std::string& name, FileIdentity& identity) {
  struct stat info;
  if (::stat(name.c_str(), &info) == 0) {
    identity = identity_of(info);
    return true;
  }
  // Not there yet: the directory that would hold it, and the last component.
  const std::string::size_type slash = name.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  if (leaf.empty() || ::stat(directory.c_str(), &info) != 0) return false;
  identity = identity_of(info);
  identity.leaf = std::move(leaf);
  return true;
}

}  // namespace kestrel
