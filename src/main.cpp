// The kestrel executable: the library run over the real file system, with
// diagnostics on standard error and printed texts on standard output.
#include <signal.h>
#include <unistd.h>

#include <atomic>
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

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The file system whose temporaries a signal removes, while a run uses it. A
// handler is given no argument, so this is the one thing the executable
// keeps outside main; a lock-free atomic may be read in a handler.
std::atomic<const kestrel::DiskFiles*> interrupted_files = nullptr;
static_assert(std::atomic<const kestrel::DiskFiles*>::is_always_lock_free);

// Removes the temporaries, then ends the process by the signal's default
// action, so that the parent sees how it ended.
void end_by_signal(int number) {
  if (const kestrel::DiskFiles* files = interrupted_files.load()) files->remove_temporaries();
  ::raise(number);
}

// A signal that was ignored when the program started (nohup) stays ignored.
void remove_temporaries_on_signals() {
  struct sigaction action = {};
  action.sa_handler = end_by_signal;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int number : ending_signals) {
    struct sigaction previous;
    if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      ::sigaction(number, &action, nullptr);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  kestrel::DiskFiles files;
  interrupted_files = &files;
  remove_temporaries_on_signals();
  DescriptorSink standard_output(1);
  DescriptorSink standard_error(2);
  const int status =
      kestrel::run(std::vector<std::string>(argv + 1, argv + argc), files, standard_error, standard_output);
  interrupted_files = nullptr;
  return status;
}
