// Files are never lost, end to end: what a run leaves in its directory when
// an input turns out to be the output only in a later pass, when names are
// symbolic links, when inputs are pipes, FIFOs or endless devices, when two
// runs write one output at once, when memory runs out and when the run is
// interrupted by a signal.
//
// Most runs go through the built executable, with a time limit: its standard
// input can be a pipe, a signal ends it alone, and a hang (FIFOs, endless
// inputs) fails its case instead of the suite. Runs that change the files
// between passes, or fail as when memory runs out, go through RecordingFiles
// in this process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kestrel/kestrel.h"
#include "support.h"

extern char** environ;

namespace {

// Generous: it only ends runs that hang.
constexpr int time_limit_seconds = 120;

struct Exit {
  std::string failure;  // empty when the run ended by itself within the limit
  int status = -1;      // the exit status, or -1 when a signal ended the run
  int signal = 0;       // the signal that ended the run
  std::string messages;
};

// The executable, running with its standard error on a pipe.
struct Child {
  pid_t pid = -1;
  int messages_fd = -1;
};

// Starts the executable with default signal actions, `input` (when given)
// on its standard input and nothing else of the test's.
Child start_executable(const std::vector<std::string>& args, const std::optional<std::string>& input = std::nullopt) {
  int messages[2];
  int standard_input[2];
  if (::pipe(messages) != 0 || ::pipe(standard_input) != 0) return {};
  if (input) {
    // Small enough for the pipe's buffer, so it can be written before the start.
    const ssize_t put = ::write(standard_input[1], input->data(), input->size());
    if (put != static_cast<ssize_t>(input->size())) return {};
  }
  ::close(standard_input[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, standard_input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, messages[1], 2);
  posix_spawn_file_actions_addclose(&actions, messages[0]);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&signals, number);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> words = {KESTREL_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  Child child;
  if (::posix_spawn(&child.pid, KESTREL_BINARY, &actions, &attributes, argv.data(), environ) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(standard_input[0]);
  ::close(messages[1]);
  child.messages_fd = messages[0];
  return child;
}

// Collects the messages and waits for the end, killing a run past the limit.
Exit finish(const Child& child) {
  if (child.pid < 0) return {"cannot start " KESTREL_BINARY};
  Exit exit;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_seconds);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd readable = {child.messages_fd, POLLIN, 0};
    const int ready = left > 0 ? ::poll(&readable, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      exit.failure = "the run did not end within " + std::to_string(time_limit_seconds) + " s";
      ::kill(child.pid, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t got = ::read(child.messages_fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    exit.messages.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(child.messages_fd);
  int wait_status = 0;
  while (::waitpid(child.pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wait_status)) exit.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) exit.signal = WTERMSIG(wait_status);
  return exit;
}

std::string describe(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += " '" + name + "'";
  return text.empty() ? " nothing" : text;
}

bool is_link(const std::string& name) {
  std::error_code ignored;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(name, ignored));
}

bool is_character_device(const std::string& name) {
  struct stat info;
  return ::stat(name.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// What a name must be after the run.
struct Left {
  enum Kind { absent, file, link };
  std::string name;
  Kind kind;
  std::string contents = "";  // the bytes of a file, the target of a link
};

Left absent(std::string name) { return {std::move(name), Left::absent}; }
Left file(std::string name, std::string bytes) { return {std::move(name), Left::file, std::move(bytes)}; }
Left link(std::string name, std::string target) { return {std::move(name), Left::link, std::move(target)}; }

class FileSafetyTest : public TempDirTest {
 public:
  // A FIFO whose writer (a child of the test) sends `bytes` once, or over
  // and over while `endless` and someone reads, once a reader opens it.
  void feed_fifo(const std::string& name, const std::string& bytes, bool endless);

 protected:
  void TearDown() override {
    for (pid_t pid : writers_) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    TempDirTest::TearDown();
  }

  // Every name is as the case leaves it, and the directory holds nothing
  // else than it held before the run and the files the run must leave.
  void expect_left(const std::set<std::string>& before, const std::vector<Left>& left) const {
    std::set<std::string> expected = before;
    for (const Left& item : left) {
      SCOPED_TRACE(item.name);
      switch (item.kind) {
        case Left::absent:
          EXPECT_FALSE(exists(item.name));
          expected.erase(item.name);
          break;
        case Left::file:
          EXPECT_TRUE(exists(item.name) && !is_link(item.name));
          EXPECT_TRUE(same_text(read_file(item.name), item.contents));
          expected.insert(item.name);
          break;
        case Left::link:
          ASSERT_TRUE(is_link(item.name));
          EXPECT_EQ(std::filesystem::read_symlink(item.name).string(), item.contents);
          break;
      }
    }
    const std::set<std::string> found = directory_names(".");
    EXPECT_EQ(found, expected) << "left:" << describe(found) << "; expected:" << describe(expected);
  }

 private:
  std::vector<pid_t> writers_;
};

void FileSafetyTest::feed_fifo(const std::string& name, const std::string& bytes, bool endless) {
  ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0) << std::strerror(errno);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    const int fd = ::open(name.c_str(), O_WRONLY);
    do {
      for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) ::_exit(0);
        done += static_cast<std::size_t>(put);
      }
    } while (endless);
    ::_exit(0);
  }
  writers_.push_back(pid);
}

// Sources whose second half is assembled only once the first pass has
// defined LATER: an %INCLUDE or INCBIN there is opened for the first time in
// an output pass.
std::string opened_later(const std::string& directive) {
  return "%IFDEF LATER\n" + directive + "\n%ENDIF\nMOV AX, 1\nLATER:\nRET\n";
}

// A near jump over 200 bytes: two output passes, since the jump is taken
// for a short one in the first.
const std::string two_output_passes = "JMP TARGET\nTIMES 200 NOP\nTARGET:\n";
const std::string two_output_passes_bytes = std::string("\xE9\xC8\x00", 3) + std::string(200, '\x90');
const std::string two_output_passes_listing =
    "0000  E9C800            00001 JMP TARGET\n"
    "0003  9090909090909090  00002 TIMES 200 NOP\n"
    "00CB                    00003 TARGET:\n"
    "\n00000 ERRORS FOUND\n00000 WARNINGS FOUND\n\n00203 PROGRAM BYTES\n\n"
    "LABEL                VALUE/ADDRESS\n\n"
    "TARGET               00cb\n";

// A files tree: t1.asm includes t2.asm twice, and so on down to the leaf
// t<levels>.asm, which holds DB 1; a.asm includes t1.asm.
std::vector<std::pair<std::string, std::string>> include_tree(int levels) {
  std::vector<std::pair<std::string, std::string>> files = {{"a.asm", "%INCLUDE \"t1.asm\"\n"}};
  for (int level = 1; level < levels; ++level) {
    const std::string next = "%INCLUDE \"t" + std::to_string(level + 1) + ".asm\"\n";
    files.emplace_back("t" + std::to_string(level) + ".asm", next + next);
  }
  files.emplace_back("t" + std::to_string(levels) + ".asm", "DB 1\n");
  return files;
}

const std::string endless_message_tail = "' is not a regular file and holds more than 16777216 bytes\n";

struct SafetyCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> args = {"a.asm", "-o", "a.bin"};
  // Links, FIFOs and their writers; gives the reason to skip, or nothing.
  std::function<std::optional<std::string>(FileSafetyTest&)> prepare = nullptr;
  int status = 0;
  std::string messages = "";
  std::vector<Left> left = {};
  std::optional<std::string> standard_input = std::nullopt;
};

void PrintTo(const SafetyCase& c, std::ostream* out) { *out << c.name; }

std::function<std::optional<std::string>(FileSafetyTest&)> links(
    std::vector<std::pair<std::string, std::string>> pairs) {
  return [pairs](FileSafetyTest&) -> std::optional<std::string> {
    for (const auto& [name, target] : pairs) std::filesystem::create_symlink(target, name);
    return std::nullopt;
  };
}

std::function<std::optional<std::string>(FileSafetyTest&)> device(std::string path, std::string link_name = "") {
  return [path, link_name](FileSafetyTest&) -> std::optional<std::string> {
    if (!is_character_device(path)) return path + " is not available";
    if (!link_name.empty()) std::filesystem::create_symlink(path, link_name);
    return std::nullopt;
  };
}

struct Feed {
  std::string fifo;
  std::string bytes;
  bool endless = false;
};

std::function<std::optional<std::string>(FileSafetyTest&)> fifos(std::vector<Feed> feeds) {
  return [feeds](FileSafetyTest& test) -> std::optional<std::string> {
    for (const Feed& feed : feeds) test.feed_fifo(feed.fifo, feed.bytes, feed.endless);
    return std::nullopt;
  };
}

const std::vector<SafetyCase> safety_cases = {
    // An input met only in an output pass is still refused as the output or
    // the listing, and left as it was.
    {.name = "include_met_in_an_output_pass_is_the_output",
     .files = {{"a.asm", opened_later("%INCLUDE \"later.inc\"")}, {"later.inc", "NOP\n"}},
     .args = {"a.asm", "-o", "later.inc"},
     .status = 1,
     .messages = "Error: 'later.inc' is also an input file\n",
     .left = {file("later.inc", "NOP\n")}},
    {.name = "include_met_in_an_output_pass_is_the_listing",
     .files = {{"a.asm", opened_later("%INCLUDE \"later.inc\"")}, {"later.inc", "NOP\n"}},
     .args = {"a.asm", "-o", "a.bin", "-l", "later.inc"},
     .status = 1,
     .messages = "Error: 'later.inc' is also an input file\n",
     .left = {file("later.inc", "NOP\n"), absent("a.bin")}},
    {.name = "incbin_met_in_an_output_pass_is_the_output",
     .files = {{"a.asm", opened_later("INCBIN \"later.bin\"")}, {"later.bin", "\x01\x02"}},
     .args = {"a.asm", "-o", "later.bin"},
     .status = 1,
     .messages = "Error: 'later.bin' is also an input file\n",
     .left = {file("later.bin", "\x01\x02")}},
    {.name = "incbin_of_the_output_being_written_is_not_there_yet",
     .files = {{"a.asm", "LATER:\nTIMES 20000 DB 0x41\n%IFDEF LATER2\nINCBIN \"grow.bin\"\n%ENDIF\nLATER2:\n"}},
     .args = {"a.asm", "-o", "grow.bin"},
     .status = 1,
     .messages = "Error: Cannot open 'grow.bin' for input at line 4\n",
     .left = {absent("grow.bin")}},
    {.name = "incbin_of_an_earlier_output_being_replaced",
     .files = {{"a.asm", "LATER:\nTIMES 20000 DB 0x41\n%IFDEF LATER2\nINCBIN \"grow.bin\"\n%ENDIF\nLATER2:\n"},
               {"grow.bin", "old"}},
     .args = {"a.asm", "-o", "grow.bin"},
     .status = 1,
     .messages = "Error: 'grow.bin' is also an input file\n",
     .left = {file("grow.bin", "old")}},
    {.name = "input_reached_through_a_link_to_the_output",
     .files = {{"a.asm", opened_later("INCBIN \"data.lnk\"")}, {"data.bin", "\x01"}},
     .args = {"a.asm", "-o", "data.bin"},
     .prepare = links({{"data.lnk", "data.bin"}}),
     .status = 1,
     .messages = "Error: 'data.bin' is also an input file\n",
     .left = {file("data.bin", "\x01"), link("data.lnk", "data.bin")}},

    // Symbolic links as output names: the target is replaced, the link stays.
    {.name = "failed_run_through_a_link_leaves_the_target",
     .files = {{"a.asm", "DB 1\nDB 5/0\n"}, {"real.bin", "old"}},
     .args = {"a.asm", "-o", "link.bin"},
     .prepare = links({{"link.bin", "real.bin"}}),
     .status = 1,
     .messages = "Error: division by zero at line 2\n",
     .left = {file("real.bin", "old"), link("link.bin", "real.bin")}},
    {.name = "run_through_a_link_replaces_the_target",
     .files = {{"a.asm", two_output_passes}, {"real.bin", "old"}, {"real.lst", "old"}},
     .args = {"a.asm", "-o", "link.bin", "-l", "link.lst"},
     .prepare = links({{"link.bin", "real.bin"}, {"link.lst", "real.lst"}}),
     .left = {file("real.bin", two_output_passes_bytes), file("real.lst", two_output_passes_listing),
              link("link.bin", "real.bin"), link("link.lst", "real.lst")}},
    {.name = "run_through_a_dangling_link_creates_the_target",
     .files = {{"a.asm", "DB 1\n"}},
     .args = {"a.asm", "-o", "dangling.bin"},
     .prepare = links({{"dangling.bin", "new.bin"}}),
     .left = {file("new.bin", "\x01"), link("dangling.bin", "new.bin")}},
    {.name = "run_through_a_chain_of_relative_links",
     .files = {{"a.asm", "DB 1\n"}, {"real.bin", "old"}},
     .args = {"a.asm", "-o", "first.bin"},
     .prepare =
         [](FileSafetyTest&) -> std::optional<std::string> {
           std::filesystem::create_directory("sub");
           std::filesystem::create_symlink("sub/second.bin", "first.bin");
           std::filesystem::create_symlink("../real.bin", "sub/second.bin");
           return std::nullopt;
         },
     .left = {file("real.bin", "\x01"), link("first.bin", "sub/second.bin"), link("sub/second.bin", "../real.bin")}},
    {.name = "dangling_link_to_the_listing_is_the_listing",
     .files = {{"a.asm", "DB 1\n"}},
     .args = {"a.asm", "-o", "dangling.bin", "-l", "new.bin"},
     .prepare = links({{"dangling.bin", "new.bin"}}),
     .status = 1,
     .messages = "Error: 'dangling.bin' is both the output and the listing file\n",
     .left = {absent("new.bin"), link("dangling.bin", "new.bin")}},

    // Sources, includes and INCBIN files that are no regular files are read
    // once and serve every pass.
    {.name = "source_on_a_pipe",
     .args = {"/dev/stdin", "-o", "a.bin"},
     .left = {file("a.bin", two_output_passes_bytes)},
     .standard_input = two_output_passes},
    {.name = "source_from_a_fifo",
     .args = {"source.fifo", "-o", "a.bin"},
     .prepare =
         fifos({{"source.fifo", two_output_passes}}),
     .left = {file("a.bin", two_output_passes_bytes)}},
    {.name = "include_and_incbin_from_fifos",
     .files = {{"a.asm", "%INCLUDE \"code.fifo\"\nINCBIN \"data.fifo\"\n"}},
     .prepare =
         fifos({{"code.fifo", two_output_passes}, {"data.fifo", "\x01\x02"}}),
     .left = {file("a.bin", two_output_passes_bytes + "\x01\x02")}},

    // Endless inputs end the run at the bound.
    {.name = "incbin_of_dev_zero",
     .files = {{"a.asm", "INCBIN \"/dev/zero\"\n"}},
     .prepare = device("/dev/zero"),
     .status = 1,
     .messages = "Error: '/dev/zero" + endless_message_tail,
     .left = {absent("a.bin")}},
    {.name = "incbin_of_dev_urandom",
     .files = {{"a.asm", "INCBIN \"/dev/urandom\"\n"}},
     .prepare = device("/dev/urandom"),
     .status = 1,
     .messages = "Error: '/dev/urandom" + endless_message_tail,
     .left = {absent("a.bin")}},
    {.name = "incbin_of_a_link_to_dev_zero",
     .files = {{"a.asm", "INCBIN \"zero.bin\"\n"}},
     .prepare = device("/dev/zero", "zero.bin"),
     .status = 1,
     .messages = "Error: 'zero.bin" + endless_message_tail,
     .left = {absent("a.bin")}},
    {.name = "incbin_of_an_endless_fifo",
     .files = {{"a.asm", "INCBIN \"data.fifo\"\n"}},
     .prepare =
         fifos({{"data.fifo", std::string(4096, 'x'), true}}),
     .status = 1,
     .messages = "Error: 'data.fifo" + endless_message_tail,
     .left = {absent("a.bin")}},
    {.name = "include_of_dev_zero",
     .files = {{"a.asm", "%INCLUDE \"/dev/zero\"\n"}},
     .prepare = device("/dev/zero"),
     .status = 1,
     .messages = "Error: '/dev/zero" + endless_message_tail,
     .left = {absent("a.bin")}},
    {.name = "include_of_an_endless_fifo",
     .files = {{"a.asm", "%INCLUDE \"code.fifo\"\n"}},
     .prepare =
         fifos({{"code.fifo", "NOP\n", true}}),
     .status = 1,
     .messages = "Error: 'code.fifo" + endless_message_tail,
     .left = {absent("a.bin")}},

    // Include trees: the number of files included in one pass is bounded.
    {.name = "include_tree_of_65535_files",
     .files = include_tree(16),
     .left = {file("a.bin", std::string(1 << 15, '\x01'))}},
    {.name = "include_tree_forty_deep",
     .files = include_tree(40),
     .status = 1,
     .messages = "Error: more than 65536 files included in one pass\n",
     .left = {absent("a.bin")}},
};

class FileSafetyCaseTest : public FileSafetyTest, public ::testing::WithParamInterface<SafetyCase> {};

TEST_P(FileSafetyCaseTest, LeavesItsFilesAsTheyMustBe) {
  const SafetyCase& c = GetParam();
  for (const auto& [name, contents] : c.files) write_file(name, contents);
  if (c.prepare) {
    const std::optional<std::string> skip_reason = c.prepare(*this);
    if (skip_reason) GTEST_SKIP() << *skip_reason;
  }
  if (HasFatalFailure()) return;
  const std::set<std::string> before = directory_names(".");
  const Exit exit = finish(start_executable(c.args, c.standard_input));
  ASSERT_EQ(exit.failure, "");
  EXPECT_EQ(exit.signal, 0);
  EXPECT_EQ(exit.status, c.status);
  EXPECT_TRUE(same_text(exit.messages, c.messages));
  expect_left(before, c.left);
  for (const auto& input : c.files) {
    const auto left_named = [&](const Left& item) { return item.name == input.first; };
    if (std::none_of(c.left.begin(), c.left.end(), left_named)) {
      EXPECT_TRUE(same_text(read_file(input.first), input.second)) << input.first << " was changed";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FileSafetyCaseTest, ::testing::ValuesIn(safety_cases),
                         [](const ::testing::TestParamInfo<SafetyCase>& info) { return info.param.name; });

// A FIFO named as the output is written directly, and stays a FIFO whether
// the run succeeds or fails; a reader of the test's copies what it gets.
TEST_F(FileSafetyTest, OutputOnAFifoIsWrittenDirectlyAndKept) {
  struct Case {
    const char* source;
    int status;
    std::string received;
  };
  const Case cases[] = {
      {"DB 1, 2, 3\n", 0, "\x01\x02\x03"},
      // A pipe cannot take back what reached it (5/0 is written as 5).
      {"DB 1\nDB 5/0\n", 1, "\x01\x05"},
  };
  ASSERT_EQ(::mkfifo("out.fifo", 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    write_file("a.asm", c.source);
    std::filesystem::remove("received.bin");
    const std::set<std::string> before = directory_names(".");
    std::fflush(nullptr);
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
      ::alarm(time_limit_seconds);  // ends a reader whose writer never comes
      const int in = ::open("out.fifo", O_RDONLY);
      const int out = ::open("received.bin", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      char buffer[4096];
      ssize_t got = 0;
      while ((got = ::read(in, buffer, sizeof buffer)) > 0) {
        if (::write(out, buffer, static_cast<std::size_t>(got)) != got) ::_exit(1);
      }
      ::_exit(0);
    }
    const Exit exit = finish(start_executable({"a.asm", "-o", "out.fifo"}));
    int reader_status = 0;
    while (::waitpid(reader, &reader_status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_EQ(exit.failure, "");
    EXPECT_EQ(exit.status, c.status);
    struct stat info;
    ASSERT_EQ(::lstat("out.fifo", &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(read_file("received.bin"), c.received);
    std::set<std::string> expected = before;
    expected.insert("received.bin");
    EXPECT_EQ(directory_names("."), expected);
  }
}

// Runs in this process through a file system that acts at a chosen open.
struct InProcess {
  int status;
  std::string messages;
};

InProcess run_recorded(RecordingFiles& files, const std::vector<std::string>& args) {
  kestrel::StringSink messages;
  kestrel::StringSink output;
  const int status = kestrel::run(args, files, messages, output);
  return {status, messages.text};
}

// The one name the run added to the directory: its temporary.
std::string temporary_beside(const std::set<std::string>& before) {
  std::string found;
  for (const std::string& name : directory_names(".")) {
    if (before.count(name) == 0) found = name;
  }
  return found;
}

// Labels that move once: the source is read three times, in the first pass
// and in two output passes.
const std::string moving_once = "DB L1\nL1: EQU L2\nL2: EQU 5\n";

TEST_F(FileSafetyTest, NamesChangedBetweenPassesReachNoInput) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Acts at the open of the source, given how often it was opened before,
    // or at the creation of the outputs when `at_source_open` is negative.
    int at_source_open;
    std::function<void(const std::set<std::string>& before)> act;
    int status;
    std::string messages;
    std::vector<Left> left;
  };
  const auto output_becomes_a_link_to_the_source = [](const std::set<std::string>&) {
    std::filesystem::remove("out.bin");
    std::filesystem::create_symlink("a.asm", "out.bin");
  };
  const Case cases[] = {
      // The name is replaced, not followed: the source stays.
      {"output_becomes_a_link_to_the_source_between_output_passes", {"a.asm", "-o", "out.bin"}, 2,
       output_becomes_a_link_to_the_source, 0, "", {file("a.asm", moving_once), file("out.bin", "\x05")}},
      {"listing_becomes_a_link_to_the_source_between_output_passes", {"a.asm", "-o", "a.bin", "-l", "out.bin"}, 2,
       output_becomes_a_link_to_the_source, 0, "", {file("a.asm", moving_once), file("a.bin", "\x05")}},
      // Followed when the outputs are created, the link leads to a file that
      // the run then reads: refused, and nothing is written.
      {"output_becomes_a_link_to_the_source_before_the_output_passes", {"a.asm", "-o", "out.bin"}, -1,
       output_becomes_a_link_to_the_source, 1, "Error: 'out.bin' is also an input file\n",
       {file("a.asm", moving_once), link("out.bin", "a.asm")}},
      // The temporary itself, reached by a second name.
      {"input_becomes_the_temporary", {"a.asm", "-o", "out.bin"}, 1,
       [](const std::set<std::string>& before) {
         std::filesystem::remove("data.bin");
         std::filesystem::create_hard_link(temporary_beside(before), "data.bin");
       },
       1, "Error: 'out.bin' is also an input file\n", {file("out.bin", "old"), file("data.bin", "")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : directory_names(".")) std::filesystem::remove_all(name);
    const bool reads_data = std::string(c.name) == "input_becomes_the_temporary";
    write_file("a.asm", reads_data ? "INCBIN \"data.bin\"\n" : moving_once);
    write_file("data.bin", "\x01");
    write_file("out.bin", "old");
    const std::set<std::string> before = directory_names(".");
    kestrel::DiskFiles disk;
    RecordingFiles files(disk);
    files.kept_open = 0;  // every pass opens its files, so that each open may act
    const std::string watched = reads_data ? "data.bin" : "a.asm";
    files.before_open_input = [&](const std::string& name, int earlier_opens) {
      if (name == watched && earlier_opens == c.at_source_open) c.act(before);
    };
    files.before_create_output = [&](const std::string& name) {
      if (c.at_source_open < 0 && name == c.args.back()) c.act(before);
    };
    const InProcess result = run_recorded(files, c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.messages, c.messages);
    expect_left(before, c.left);
  }
}

TEST_F(FileSafetyTest, RunningOutOfMemoryLeavesNoOutput) {
  struct Case {
    const char* name;
    int at_include_open;  // how many opens of b.asm come before the failing one
    std::vector<Left> left;
  };
  const Case cases[] = {
      // Like any failure of the first pass, it leaves earlier files as they were.
      {"in_the_first_pass", 0, {file("a.bin", "old binary"), file("a.lst", "old listing")}},
      // Like any failure of an output pass, it leaves no output or listing.
      {"in_an_output_pass", 1, {absent("a.bin"), absent("a.lst")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("a.asm", "DB 1\n%INCLUDE \"b.asm\"\n");
    write_file("b.asm", "DB 2\n");
    write_file("a.bin", "old binary");
    write_file("a.lst", "old listing");
    const std::set<std::string> before = directory_names(".");
    kestrel::DiskFiles disk;
    RecordingFiles files(disk);
    files.kept_open = 0;  // the output pass opens b.asm again, to fail there
    files.before_open_input = [&](const std::string& name, int earlier_opens) {
      if (name == "b.asm" && earlier_opens == c.at_include_open) throw std::bad_alloc();
    };
    const InProcess result = run_recorded(files, {"a.asm", "-o", "a.bin", "-l", "a.lst"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.messages, "Error: out of memory\n");
    expect_left(before, c.left);
  }
}

// Concurrent runs on one output: each replaces it whole, so it always holds
// the complete output of one of them. Outputs of different lengths written
// over several passes would mix if the runs wrote one file.
TEST_F(FileSafetyTest, ConcurrentRunsOnOneOutputNeverMix) {
  const std::string eight_bytes_a = "DB 0x41,0x41,0x41,0x41,0x41,0x41,0x41,0x41";
  const std::string eight_bytes_b = "DB 0x42,0x42,0x42,0x42,0x42,0x42,0x42,0x42";
  write_file("a.asm", "JMP END\nTIMES 20000 " + eight_bytes_a + "\nEND:\n");
  write_file("b.asm", "JMP END\nTIMES 10000 " + eight_bytes_b + "\nEND:\n");
  const std::string outputs[] = {std::string("\xE9\x00\x71", 3) + std::string(160000, 'A'),
                                 std::string("\xE9\x80\x38", 3) + std::string(80000, 'B')};
  const std::set<std::string> before = directory_names(".");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const Child first = start_executable({"a.asm", "-o", "out.bin", "-l", "out.lst"});
    const Child second = start_executable({"b.asm", "-o", "out.bin", "-l", "out.lst"});
    const Exit exits[] = {finish(first), finish(second)};
    for (const Exit& exit : exits) {
      EXPECT_EQ(exit.failure, "");
      EXPECT_EQ(exit.status, 0);
      EXPECT_EQ(exit.messages, "");
    }
    const std::string bytes = read_file("out.bin");
    EXPECT_TRUE(bytes == outputs[0] || bytes == outputs[1]) << "a mixed output of " << bytes.size() << " bytes";
    std::set<std::string> expected = before;
    expected.insert({"out.bin", "out.lst"});
    EXPECT_EQ(directory_names("."), expected);
  }
}

// An output pass waits on a FIFO that the test holds open: by then both
// temporaries exist. The signal removes them and ends the run by itself.
TEST_F(FileSafetyTest, SignalsLeaveNoTemporaryBehind) {
  write_file("a.asm", opened_later("INCBIN \"wait.fifo\""));
  ASSERT_EQ(::mkfifo("wait.fifo", 0600), 0);
  const std::set<std::string> before = directory_names(".");
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(number));
    const Child child = start_executable({"a.asm", "-o", "a.bin", "-l", "a.lst"});
    // Opening for writing succeeds once the run has opened the FIFO to read it.
    int writer = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_seconds);
    while (writer < 0 && std::chrono::steady_clock::now() < deadline) {
      writer = ::open("wait.fifo", O_WRONLY | O_NONBLOCK);
      if (writer < 0) ::usleep(1000);
    }
    EXPECT_GE(writer, 0) << "the run never opened the FIFO";
    EXPECT_EQ(directory_names(".").size(), before.size() + 2) << "the temporaries are missing";
    ::kill(child.pid, number);
    const Exit exit = finish(child);
    if (writer >= 0) ::close(writer);
    EXPECT_EQ(exit.failure, "");
    EXPECT_EQ(exit.signal, number);
    EXPECT_EQ(directory_names("."), before);
  }
}

}  // namespace
