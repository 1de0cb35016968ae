// Boots the boot sector examples in an emulated PC and compares what they
// write to the debug console (port 0xE9) with the text they must print.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

extern char** environ;

namespace {

// The full path of an executable found on PATH, or "" when there is none.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path ? path : "");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

class QemuTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    qemu_ = find_program("qemu-system-i386");
    timeout_ = find_program("timeout");
    if (qemu_.empty()) GTEST_SKIP() << "qemu-system-i386 is not installed (Debian package qemu-system-x86)";
    if (timeout_.empty()) GTEST_SKIP() << "timeout (coreutils) is not installed";
    // The examples name their include files relative to the top of the repository.
    std::filesystem::create_directory_symlink(KESTREL_EXAMPLES_DIR, "examples");
  }

  // Boots `image` from a floppy drive and gives what the machine wrote to the
  // debug console. The machine halts but never powers off, so it runs until
  // `expected_length` characters have arrived (and a little longer, to catch
  // anything extra) or until the time limit, and is then stopped.
  std::string boot(const std::string& image, std::size_t expected_length) {
    const std::string console = "debugcon.txt";
    std::filesystem::remove(console);
    std::vector<std::string> args = {timeout_, "60", qemu_,
                                     "-display", "none", "-nodefaults", "-no-reboot",
                                     "-debugcon", "file:" + console,
                                     "-drive", "format=raw,file=" + image + ",if=floppy"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "qemu.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << qemu_;
      return "";
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    bool exited = false;
    int status = 0;
    while (Clock::now() < deadline) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        break;
      }
      std::error_code ignored;
      if (std::filesystem::file_size(console, ignored) >= expected_length && !ignored) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!exited) {
      kill(pid, SIGTERM);  // timeout passes it on to qemu
      waitpid(pid, &status, 0);
    }
    std::string written = exists(console) ? read_file(console) : "";
    if (written.size() < expected_length) {
      ADD_FAILURE() << "the machine wrote " << written.size() << " of " << expected_length
                    << " characters; qemu said:\n" << read_file("qemu.log");
    }
    return written;
  }

 private:
  std::string qemu_;
  std::string timeout_;
};

TEST_F(QemuTest, BootSectorExamplesPrintTheirText) {
  const std::string decimal =
      "Powers of two\n=============\n"
      "1 2 4 8 16 32 64 128 256 512 1024 2048 4096 8192 16384 32768\n";
  const std::string hexadecimal =
      "Powers of two\n=============\n"
      "0001 0002 0004 0008 0010 0020 0040 0080 0100 0200 0400 0800 1000 2000 4000 8000\n";
  struct Case {
    std::vector<std::string> args;
    std::string console;
  };
  const Case cases[] = {
      {{"examples/boot.asm", "-o", "boot.bin"}, "Hello from the boot sector!\r\n"},
      {{"examples/powers.asm", "-o", "boot.bin"}, decimal},
      {{"-dHEX=1", "examples/powers.asm", "-o", "boot.bin"}, hexadecimal},
      {{"-dHEX=0", "examples/powers.asm", "-o", "boot.bin"}, decimal},
      // A -d name given twice takes its last value.
      {{"-dHEX=0", "-dHEX=1", "examples/powers.asm", "-o", "boot.bin"}, hexadecimal},
      {{"--syntax=nasm", "examples/nasm_boot.asm", "-o", "boot.bin"},
       "Fibonacci, in NASM's language:\r\n1 1 2 3 5 8 13 21 34 55 89 144 \r\n"},
  };
  for (const Case& c : cases) {
    std::string command;
    for (const std::string& arg : c.args) command += " " + arg;
    SCOPED_TRACE("kestrel" + command);
    RunResult assembled = run(c.args);
    ASSERT_EQ(assembled.status, 0) << assembled.messages;
    ASSERT_EQ(assembled.messages, "");
    EXPECT_EQ(boot("boot.bin", c.console.size()), c.console);
  }
}

}  // namespace
