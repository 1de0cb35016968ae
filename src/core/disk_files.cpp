// The real file system, through POSIX descriptors.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include "kestrel/kestrel.h"

namespace kestrel {
namespace {

// As many links as the kernel follows in one name before it gives ELOOP.
constexpr int link_hop_limit = 40;
// How much of the target's name a temporary's name repeats, which leaves room
// for its dots and suffix within the 255 bytes of a file name.
constexpr std::size_t temporary_leaf_limit = 200;
constexpr int temporary_name_attempts = 100;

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

// The directory part of a name, with its final slash; empty for a bare name.
std::string directory_of(const std::string& name) {
  const std::string::size_type slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string leaf_of(const std::string& name) {
  const std::string::size_type slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The name that a chain of symbolic links ends at, the last of which may be
// dangling: what a file created through `name` would be called. Gives the
// name as it stands when it is no link or the chain cannot be read.
std::string resolve_links(std::string name) {
  std::vector<char> target(PATH_MAX);
  for (int hop = 0; hop < link_hop_limit; ++hop) {
    struct stat info;
    if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return name;
    const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) == target.size()) return name;
    std::string next(target.data(), static_cast<std::size_t>(length));
    name = next[0] == '/' ? std::move(next) : directory_of(name) + next;
  }
  return name;
}

// Eight letters and digits, from the time, the process and the attempt: two
// calls rarely give the same, and a clash only costs another attempt.
std::string temporary_suffix(int attempt) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) ^ static_cast<std::uint64_t>(now.tv_sec) << 30 ^
                      static_cast<std::uint64_t>(::getpid()) << 40 ^ static_cast<std::uint64_t>(attempt) << 20;
  // splitmix64's finaliser spreads every input bit over the whole value.
  mix = (mix ^ mix >> 30) * 0xBF58476D1CE4E5B9ull;
  mix = (mix ^ mix >> 27) * 0x94D049BB133111EBull;
  mix ^= mix >> 31;
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 8; ++i, mix /= 36) suffix += alphabet[mix % 36];
  return suffix;
}

// A file opened for reading, with what its one fstat at opening said.
class DiskInput final : public InputFile {
 public:
  DiskInput(int fd, const struct stat& info)
      : fd_(fd),
        identity_(identity_of(info)),
        is_regular_(S_ISREG(info.st_mode)),
        size_(info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0) {}
  DiskInput(const DiskInput&) = delete;
  DiskInput& operator=(const DiskInput&) = delete;
  ~DiskInput() override { ::close(fd_); }

  // A regular file that has given all the bytes its size says, the last
  // of them in a read that came short of what was asked, has ended: the read
  // that would say so is not made. (Files of the kernel's own, which give
  // their text a page a read, say they hold no bytes, or a page.) The size
  // is the one at opening: read again, a file that has grown since still
  // ends at a short read, and one that has shrunk at a read that gives none.
  std::size_t read(unsigned char* buffer, std::size_t size) override {
    if (ended_) return 0;
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, size);
      if (got >= 0) {
        taken_ += static_cast<std::uint64_t>(got);
        ended_ = is_regular_ && size_ != 0 && taken_ >= size_ && static_cast<std::size_t>(got) < size;
        return static_cast<std::size_t>(got);
      }
      if (errno != EINTR) return 0;
    }
  }

  bool identity(FileIdentity& identity, bool& is_regular) const override {
    identity = identity_;
    is_regular = is_regular_;
    return true;
  }

  // Only a regular file reads alike from its start again; one that cannot
  // seek (a few of the kernel's own) is opened anew.
  bool rewind() override {
    if (!is_regular_ || ::lseek(fd_, 0, SEEK_SET) != 0) return false;
    taken_ = 0;
    ended_ = false;
    return true;
  }

 private:
  int fd_;
  FileIdentity identity_;
  bool is_regular_;
  std::uint64_t size_;      // as fstat gave it at opening; 0 when it gave none
  std::uint64_t taken_ = 0;  // bytes read so far
  bool ended_ = false;
};

// Writes straight into what the name reaches: a device or a FIFO, which can
// be neither replaced nor removed, or a file that no name of it leads to.
class DirectOutput final : public OutputFile {
 public:
  DirectOutput(int fd, const struct stat& info)
      : fd_(fd), identity_(identity_of(info)), is_regular_(S_ISREG(info.st_mode)) {}
  DirectOutput(const DirectOutput&) = delete;
  DirectOutput& operator=(const DirectOutput&) = delete;
  ~DirectOutput() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool write(const char* data, std::size_t size) override { return write_all(fd_, data, size); }
  // What went to a device or a pipe cannot be taken back.
  bool restart() override { return !is_regular_ || (::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0); }
  bool reaches(const FileIdentity& file) const override { return file == identity_; }
  bool commit() override {
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed;
  }

 private:
  int fd_;
  FileIdentity identity_;
  bool is_regular_;
};

// Writes a temporary created beside the target, renamed onto the target by
// the commit and unlinked otherwise. While it exists its name sits in one of
// the file system's slots, for a signal handler.
class TemporaryOutput final : public OutputFile {
 public:
  explicit TemporaryOutput(std::string target) : target_(std::move(target)) {}
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;
  ~TemporaryOutput() override {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !committed_) ::unlink(temporary_.c_str());
    if (slot_ != nullptr) slot_->store(nullptr);
  }

  // Creates the temporary exclusively, so that no file of another run or
  // user is ever opened, and puts its name in a free slot (none is left when
  // every slot is taken); false when no temporary can be created.
  bool create(std::array<std::atomic<const char*>, DiskFiles::temporary_slots>& slots) {
    const std::string prefix = directory_of(target_) + "." + leaf_of(target_).substr(0, temporary_leaf_limit) + ".";
    for (int attempt = 0; !created_ && attempt < temporary_name_attempts; ++attempt) {
      temporary_ = prefix + temporary_suffix(attempt);
      fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      created_ = fd_ >= 0;
      if (!created_ && errno != EEXIST) return false;
    }
    if (!created_) return false;
    struct stat info;
    if (::fstat(fd_, &info) == 0) identity_ = identity_of(info);
    target_exists_ = ::stat(target_.c_str(), &info) == 0;
    if (target_exists_) target_identity_ = identity_of(info);
    for (std::atomic<const char*>& slot : slots) {
      const char* expected = nullptr;
      if (slot.compare_exchange_strong(expected, temporary_.c_str())) {
        slot_ = &slot;
        break;
      }
    }
    return true;
  }

  bool write(const char* data, std::size_t size) override { return write_all(fd_, data, size); }

  bool restart() override { return ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0; }

  bool reaches(const FileIdentity& file) const override {
    return file == identity_ || (target_exists_ && file == target_identity_);
  }

  bool commit() override {
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    committed_ = closed && ::rename(temporary_.c_str(), target_.c_str()) == 0;
    return committed_;
  }

 private:
  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  bool created_ = false;
  bool committed_ = false;
  FileIdentity identity_;
  FileIdentity target_identity_;
  bool target_exists_ = false;
  std::atomic<const char*>* slot_ = nullptr;
};

// Opens what `name` reaches to write into it directly; a regular file is
// emptied first.
std::unique_ptr<OutputFile> open_in_place(const std::string& name, bool is_regular) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | (is_regular ? O_TRUNC : 0));
  if (fd < 0) return nullptr;
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<DirectOutput>(fd, info);
}

bool is_same_file(const std::string& name, const struct stat& file) {
  struct stat info;
  return ::stat(name.c_str(), &info) == 0 && info.st_dev == file.st_dev && info.st_ino == file.st_ino;
}

}  // namespace

std::unique_ptr<InputFile> DiskFiles::open_input(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<DiskInput>(fd, info);
}

std::unique_ptr<OutputFile> DiskFiles::create_output(const std::string& name) {
  struct stat info;
  const bool exists = ::stat(name.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) return nullptr;
  if (exists && S_ISDIR(info.st_mode)) return nullptr;
  if (exists && !S_ISREG(info.st_mode)) return open_in_place(name, false);
  // Replacing a file that may not be written would get round its permissions.
  if (exists && ::access(name.c_str(), W_OK) != 0) return nullptr;
  std::string target = resolve_links(name);
  // A link of /proc (/dev/stdout redirected to a file) may lead to no name
  // that a rename could replace: such a file is written in place.
  if (exists && !is_same_file(target, info)) return open_in_place(name, true);
  // Made before the temporary, so that no allocation can fail and leave it behind.
  auto output = std::make_unique<TemporaryOutput>(std::move(target));
  if (!output->create(temporaries_)) return nullptr;
  return output;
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
  // Not there yet: the directory that would hold it, and the last component,
  // after the links that lead to it (a dangling link names a new file).
  const std::string target = resolve_links(name);
  const std::string directory = directory_of(target);
  std::string leaf = leaf_of(target);
  if (leaf.empty() || ::stat(directory.empty() ? "." : directory.c_str(), &info) != 0) return false;
  identity = identity_of(info);
  identity.leaf = std::move(leaf);
  return true;
}

std::size_t DiskFiles::open_limit_share() {
  constexpr std::size_t most = 256;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return most;
  return std::min<std::size_t>(most, static_cast<std::size_t>(limit.rlim_cur / 4));
}

void DiskFiles::remove_temporaries() const noexcept {
  for (const std::atomic<const char*>& slot : temporaries_) {
    if (const char* name = slot.load()) ::unlink(name);
  }
}

}  // namespace kestrel
