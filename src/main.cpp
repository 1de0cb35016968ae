// The kestrel executable: the library run over the real file system, with
// diagnostics on standard error and printed texts on standard output.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "kestrel/kestrel.h"

namespace {

// Text written to a file descriptor, buffered until destruction.
class DescriptorSink final : public kestrel::MessageSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  DescriptorSink(const DescriptorSink&) = delete;
  DescriptorSink& operator=(const DescriptorSink&) = delete;
  ~DescriptorSink() override { flush(); }

  void write(std::string_view text) override {
    pending_.append(text);
    if (pending_.size() >= flush_size) flush();
  }

 private:
  static constexpr std::size_t flush_size = 1 << 14;

  void flush() {
    const char* data = pending_.data();
    std::size_t size = pending_.size();
    while (size > 0) {
      const ssize_t put = ::write(fd_, data, size);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      data += put;
      size -= static_cast<std::size_t>(put);
    }
    pending_.clear();
  }

  int fd_;
  std::string pending_;
};

}  // namespace

int main(int argc, char** argv) {
  kestrel::DiskFiles files;
  DescriptorSink standard_output(1);
  DescriptorSink standard_error(2);
  return kestrel::run(std::vector<std::string>(argv + 1, argv + argc), files, standard_error, standard_output);
}
