/*
 * Runs an assembler case in memory or in a temporary directory and compares the result with the
 * outcome the case gives. run_case does either kind of run in a forked child, which packs its
 * Outcome into bytes for a pipe; the parent reads them until end of file or the time limit, reaps
 * the child and unpacks. During a run RecordingFiles hands out RecordingOutput objects that write
 * into its maps, and these are moved into the Outcome afterwards. The expect functions work in the
 * parent, where gtest collects failures. TempDirTest forks nothing: it moves the test process
 * itself into a fresh directory between SetUp and TearDown.
 */
#include "support.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "kestrel/kestrel.h"

namespace fs = std::filesystem;

namespace {

// Generous: it only ends runs that hang, also under valgrind.
constexpr int time_limit_seconds = 300;

// A fresh directory under $TMPDIR, or /tmp when that is not set.
std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as not set; taken as it is, it would put the directory
  // at the root of the file system.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kestrel-test-XXXXXX";
  // mkdtemp replaces the X's in place, so afterwards the pattern is the name of the new directory.
  // Callers take an empty name as failure.
  if (::mkdtemp(pattern.data()) == nullptr) return "";
  return pattern;
}

// Lets the owner read, write and enter everything in a directory, whatever
// permissions a test took away.
void open_permissions(const std::string& dir) {
  std::error_code ignored;
  // The top directory comes first, because the walk below must be able to list it.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
  // The walk enters a directory when it moves on from it, after the body has opened its
  // permissions. An error while advancing ends the walk instead of throwing.
  for (auto it = fs::recursive_directory_iterator(dir, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // Setting permissions follows links, so a link is passed over: its target may lie outside the
    // directory.
    if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
}

void remove_temp_dir(const std::string& dir) {
  // Entries of a directory that its owner may not write or enter cannot be deleted, so permissions
  // come back first.
  open_permissions(dir);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

void put_file(const std::string& name, const std::string& contents) {
  std::ofstream out(name, std::ios::binary);
  out << contents;
}

// Keeps a copy of what the run writes, and counts the starts afresh.
class RecordingOutput final : public kestrel::OutputFile {
 public:
  RecordingOutput(std::unique_ptr<kestrel::OutputFile> inner, std::string& copy, std::uint64_t& starts)
      : inner_(std::move(inner)), copy_(copy), starts_(starts) {}
  bool write(const char* data, std::size_t size) override {
    // The copy is made before the write is forwarded, so it also holds bytes whose write then
    // fails.
    copy_.append(data, size);
    return inner_->write(data, size);
  }
  bool restart() override {
    // Dropping the earlier text leaves the copy with the last pass alone. The start is counted
    // whatever the inner file answers.
    copy_.clear();
    ++starts_;
    return inner_->restart();
  }
  bool reaches(const kestrel::FileIdentity& file) const override { return inner_->reaches(file); }
  bool commit() override { return inner_->commit(); }

 private:
  std::unique_ptr<kestrel::OutputFile> inner_;
  // The copy and the count live in the maps of the RecordingFiles that made this output, which
  // must outlive it. Adding further names to a std::map leaves these references valid.
  std::string& copy_;
  std::uint64_t& starts_;
};

std::vector<std::string> command_line(const Case& c) {
  // A whole command replaces everything else: neither args nor the listing then adds an option.
  if (c.command) return *c.command;
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"a.asm", "-o", "a.bin"});
  if (c.listing) args.insert(args.end(), {"-l", "a.lst"});
  return args;
}

std::map<std::string, std::string> given_files(const Case& c) {
  std::map<std::string, std::string> files;
  if (c.source) files["a.asm"] = (*c.source)();
  // The texts are made here, once for a run, and the map then serves both to set up the files and
  // to compare them later. A further file named a.asm takes the place of the source.
  for (const auto& [name, contents] : c.files) files[name] = contents();
  return files;
}

Outcome run_in_memory(const Case& c) {
  Outcome outcome;
  if (c.prepare) {
    outcome.failure = "a case with a prepare step runs on disk only";
    return outcome;
  }
  const std::map<std::string, std::string> given = given_files(c);
  kestrel::MemoryFiles memory;
  for (const auto& [name, contents] : given) memory.set(name, contents);
  RecordingFiles files(memory);
  kestrel::StringSink messages;
  kestrel::StringSink printed;
  outcome.status = kestrel::run(command_line(c), files, messages, printed);
  outcome.messages = messages.text;
  outcome.printed = printed.text;
  outcome.written = std::move(files.written);
  outcome.starts = std::move(files.starts);
  // Files in memory change only through the file system's outputs.
  for (const auto& [name, times] : outcome.starts) {
    const std::string* contents = memory.find(name);
    auto was = given.find(name);
    // An output counts as left when it is new or differs from what was given: a given a.bin of "x"
    // that is written again as "x" is not reported.
    if (contents != nullptr && (was == given.end() || was->second != *contents)) outcome.left[name] = *contents;
  }
  for (const auto& [name, contents] : given) {
    if (memory.find(name) == nullptr) outcome.removed.push_back(name);
  }
  return outcome;
}

// What a directory holds: its regular files and symbolic links, by name.
struct Entry {
  bool is_link;
  std::string contents;  // a link's target
  // Comparing the kind as well makes a link differ from a regular file whose contents happen to
  // equal the link's target.
  bool operator==(const Entry&) const = default;
};

// Files whose contents the case gave are taken as given, which also covers
// those that a prepare step made unreadable.
std::map<std::string, Entry> directory_entries(const std::string& dir,
                                               const std::map<std::string, std::string>& given) {
  std::map<std::string, Entry> entries;
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(dir, ignored)) {
    const fs::file_status status = entry.symlink_status(ignored);
    // Names are relative to the directory, such as "inc/b.asm", so that they match the names the
    // case gives.
    const std::string name = entry.path().lexically_relative(dir).string();
    // The status is that of the link itself, so a link is recorded by its target and not by the
    // file behind it. Directories and special files get no entry; reading a FIFO, for instance,
    // could block.
    if (fs::is_symlink(status)) {
      entries[name] = {true, fs::read_symlink(entry.path(), ignored).string()};
    } else if (fs::is_regular_file(status)) {
      auto was = given.find(name);
      entries[name] = {false, was != given.end() ? was->second : file_contents(entry.path().string())};
    }
  }
  return entries;
}

Outcome run_on_disk(const Case& c) {
  Outcome outcome;
  const std::string dir = make_temp_dir();
  if (dir.empty()) {
    outcome.failure = "cannot create a temporary directory";
    return outcome;
  }
  const fs::path previous = fs::current_path();
  // The case's names are relative, so they reach the temporary directory through the current
  // directory. This holds for the files written here, for the prepare step and for the run.
  fs::current_path(dir);
  const std::map<std::string, std::string> given = given_files(c);
  for (const auto& [name, contents] : given) {
    const fs::path parent = fs::path(name).parent_path();
    if (!parent.empty()) fs::create_directories(parent);
    put_file(name, contents);
  }
  std::optional<std::string> skip = c.prepare ? c.prepare() : std::nullopt;
  // The snapshot follows the prepare step, so files and links which that step made count as there
  // before the run. A skipped case still goes through the comparison and the clean-up below.
  const std::map<std::string, Entry> before = directory_entries(dir, given);
  if (skip) {
    outcome.skipped = *skip;
  } else {
    kestrel::DiskFiles disk;
    RecordingFiles files(disk);
    kestrel::StringSink messages;
    kestrel::StringSink printed;
    outcome.status = kestrel::run(command_line(c), files, messages, printed);
    outcome.messages = messages.text;
    outcome.printed = printed.text;
    outcome.written = std::move(files.written);
    outcome.starts = std::move(files.starts);
  }
  fs::current_path(previous);

  // Every file must be readable to see what the run left.
  open_permissions(dir);
  // No given contents are passed this time, so files are really read and a given file that the run
  // changed shows up as different.
  const std::map<std::string, Entry> after = directory_entries(dir, {});
  for (const auto& [name, entry] : after) {
    auto was = before.find(name);
    // A link that was replaced by a regular file is reported twice: here with its new contents,
    // and below as a broken link.
    if (!entry.is_link && (was == before.end() || was->second != entry)) outcome.left[name] = entry.contents;
  }
  for (const auto& [name, entry] : before) {
    auto now = after.find(name);
    // A regular file only has to be there still, since changed contents are already in `left`. A
    // link must also keep its target.
    if (now != after.end() && now->second.is_link == entry.is_link && (!entry.is_link || now->second == entry)) continue;
    (entry.is_link ? outcome.broken_links : outcome.removed).push_back(name);
  }
  remove_temp_dir(dir);
  return outcome;
}

// The outcome of a run as bytes, for the way from the child to the parent.
class Packet {
 public:
  Packet() = default;
  explicit Packet(std::string bytes) : bytes_(std::move(bytes)) {}

  void put(std::string_view text) {
    // The length goes first, so a text may hold zero bytes or line ends. "ab" takes 10 bytes: 8
    // for the size and 2 for the text.
    put_size(text.size());
    bytes_.append(text);
  }
  // The size is stored in the machine's own byte order, which suits both ends because they are one
  // program before and after a fork.
  void put_size(std::uint64_t size) { bytes_.append(reinterpret_cast<const char*>(&size), sizeof size); }
  void put(const std::map<std::string, std::uint64_t>& counts) {
    put_size(counts.size());
    for (const auto& [name, count] : counts) {
      put(name);
      put_size(count);
    }
  }
  void put(const std::vector<std::string>& names) {
    put_size(names.size());
    for (const std::string& name : names) put(name);
  }
  void put(const std::map<std::string, std::string>& files) {
    put_size(files.size());
    for (const auto& [name, contents] : files) {
      put(name);
      put(contents);
    }
  }

  bool take_size(std::uint64_t& size) {
    // at_ does not pass the end of the bytes, so this subtraction cannot wrap around.
    if (bytes_.size() - at_ < sizeof size) return false;
    std::memcpy(&size, bytes_.data() + at_, sizeof size);
    at_ += sizeof size;
    return true;
  }
  bool take(std::string& text) {
    std::uint64_t size = 0;
    // The size is compared with what remains instead of being added to at_, as a huge size could
    // overflow the sum.
    if (!take_size(size) || bytes_.size() - at_ < size) return false;
    text = bytes_.substr(at_, size);
    at_ += size;
    return true;
  }
  bool take(std::map<std::string, std::uint64_t>& counts) {
    std::uint64_t size = 0;
    if (!take_size(size)) return false;
    for (std::uint64_t i = 0; i < size; ++i) {
      std::string name;
      // A false return may leave the map partly filled; unpack passes the failure on and its
      // caller drops the outcome.
      if (!take(name) || !take_size(counts[name])) return false;
    }
    return true;
  }
  bool take(std::vector<std::string>& names) {
    std::uint64_t count = 0;
    if (!take_size(count)) return false;
    names.resize(count);
    for (std::string& name : names) {
      if (!take(name)) return false;
    }
    return true;
  }
  bool take(std::map<std::string, std::string>& files) {
    std::uint64_t count = 0;
    if (!take_size(count)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
      std::string name;
      if (!take(name) || !take(files[name])) return false;
    }
    return true;
  }

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  // Where the next take reads; the puts append at the end and do not move it.
  std::size_t at_ = 0;
};

std::string pack(const Outcome& outcome) {
  // The fields carry no tags, so unpack must take them in this same order. A new field of Outcome
  // has to be added to both functions, or it is lost on the way to the parent.
  Packet packet;
  packet.put(outcome.failure);
  packet.put(outcome.skipped);
  // A status of -1 travels as 2^64 - 1, and the cast in unpack turns it back into -1.
  packet.put_size(static_cast<std::uint64_t>(outcome.status));
  packet.put(outcome.messages);
  packet.put(outcome.printed);
  packet.put(outcome.left);
  packet.put(outcome.written);
  packet.put(outcome.starts);
  packet.put(outcome.removed);
  packet.put(outcome.broken_links);
  return packet.bytes();
}

bool unpack(std::string bytes, Outcome& outcome) {
  Packet packet(std::move(bytes));
  std::uint64_t status = 0;
  // The chain stops at the first field that is cut short, as when the child died while sending.
  if (!packet.take(outcome.failure) || !packet.take(outcome.skipped) || !packet.take_size(status) ||
      !packet.take(outcome.messages) || !packet.take(outcome.printed) || !packet.take(outcome.left) ||
      !packet.take(outcome.written) || !packet.take(outcome.starts) || !packet.take(outcome.removed) ||
      !packet.take(outcome.broken_links)) {
    return false;
  }
  outcome.status = static_cast<int>(status);
  return true;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // A pipe may take fewer bytes than offered, so the loop goes on with the rest.
    const ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

Outcome failed(std::string why) {
  // The status keeps its default of -1 and the other fields stay empty, so `failure` is what
  // callers must look at first.
  Outcome outcome;
  outcome.failure = std::move(why);
  return outcome;
}

// Runs `run` in a forked child, which hands back its outcome through a pipe.
Outcome run_isolated(const std::function<Outcome()>& run) {
  int channel[2];
  if (::pipe(channel) != 0) return failed("cannot create a pipe");
  // Text still in stdio buffers would be copied into the child and could come out twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return failed("cannot fork");
  if (child == 0) {
    ::close(channel[0]);
    // The case runs here, in the child. _exit then ends it without the exit handlers and static
    // destructors inherited from the test program; code 3 tells the parent that the outcome could
    // not be sent.
    const bool sent = write_all(channel[1], pack(run()));
    ::_exit(sent ? 0 : 3);
  }
  ::close(channel[1]);

  // With the parent's own write end closed, read reports end of file once the child's end is gone.
  // Were it still open, the loop below would wait until the time limit.
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_seconds);
  bool timed_out = false;
  // The pipe is drained before the child is waited for. A pipe holds a limited amount, so a child
  // with a large outcome would block in write while the parent blocked in waitpid.
  for (;;) {
    // The time left is worked out anew in each round, so signals and data that arrives in small
    // pieces do not stretch the limit.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd readable = {channel[0], POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      timed_out = true;
      break;
    }
    char buffer[1 << 16];
    const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // End of file and a read error both end the loop; the exit status and unpack then show whether
    // the outcome is whole.
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(channel[0]);
  // A hung child must be killed before waitpid, which would otherwise wait for it without limit.
  if (timed_out) ::kill(child, SIGKILL);
  int wait_status = 0;
  while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }

  // This comes before the check for signals, because a child killed for its time would otherwise
  // be reported as killed by SIGKILL.
  if (timed_out) return failed("the run did not end within " + std::to_string(time_limit_seconds) + " s");
  if (WIFSIGNALED(wait_status)) {
    return failed(std::string("the run was killed by signal ") + ::strsignal(WTERMSIG(wait_status)));
  }
  if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
    return failed("the run ended abnormally (a sanitizer report?), exit code " +
                  std::to_string(WEXITSTATUS(wait_status)));
  }
  Outcome outcome;
  if (!unpack(std::move(received), outcome)) return failed("the run handed back no complete outcome");
  return outcome;
}

// Short binary files are shown in hexadecimal, anything else as text.
::testing::AssertionResult same_file(const std::string& name, const std::string& actual,
                                     const std::string& expected) {
  // Both sides must be short: 2 bytes against 65 are compared as text, which reports the offset
  // where they part.
  if (actual.size() <= 64 && expected.size() <= 64 && name.ends_with(".bin")) {
    if (actual == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " holds " << hex_bytes(actual) << ", expected "
                                         << hex_bytes(expected);
  }
  ::testing::AssertionResult same = same_text(actual, expected);
  if (!same) return ::testing::AssertionFailure() << name << ": " << same.message();
  return same;
}

void expect_same_files(const std::map<std::string, std::string>& actual,
                       const std::map<std::string, std::string>& expected, const char* what) {
  // The first loop finds files that are missing or different, the second those that nobody
  // expected. Failures here do not stop the function, so one run reports them together.
  for (const auto& [name, contents] : expected) {
    auto found = actual.find(name);
    if (found == actual.end()) {
      ADD_FAILURE() << what << ": no " << name;
    } else {
      EXPECT_TRUE(same_file(name, found->second, contents)) << what;
    }
  }
  for (const auto& [name, contents] : actual) {
    if (expected.count(name) == 0) ADD_FAILURE() << what << ": " << name << " as well";
  }
}

}  // namespace

std::unique_ptr<kestrel::InputFile> RecordingFiles::open_input(const std::string& name) {
  int& count = opens[name];
  // The hook gets 0 at the first open of a name. If it throws, the open is neither counted nor
  // forwarded.
  if (before_open_input) before_open_input(name, count);
  // Counting before forwarding makes an open that the inner system refuses count too.
  ++count;
  return inner_.open_input(name);
}

std::unique_ptr<kestrel::OutputFile> RecordingFiles::create_output(const std::string& name) {
  if (before_create_output) before_create_output(name);
  std::unique_ptr<kestrel::OutputFile> file = inner_.create_output(name);
  // An output that could not be created leaves no entry in `starts` or `written`.
  if (file == nullptr) return nullptr;
  std::uint64_t& count = starts[name];
  // Creation is the first start and restart adds one for each call, so an output created once and
  // restarted once has 2.
  ++count;
  std::string& copy = written[name];
  // The name may have been created before, and its older text must not stay in front of the new
  // one.
  copy.clear();
  return std::make_unique<RecordingOutput>(std::move(file), copy, count);
}

bool nasm_installed() { return std::system("nasm -v > /dev/null 2>&1") == 0; }

std::string file_contents(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream out;
  // When the file cannot be opened nothing is inserted, so a missing file and an empty one both
  // give "".
  out << in.rdbuf();
  return out.str();
}

std::string hex_bytes(const std::string& bytes) {
  std::string out;
  char buffer[4];
  // As a signed char, B8 would be widened to a negative int and print as FFFFFFB8, which the
  // buffer would cut short.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    std::snprintf(buffer, sizeof buffer, "%02X", c);
    out += buffer;
  }
  return out;
}

std::string bytes_from_hex(const std::string& hex) {
  std::string out;
  std::istringstream in(hex);
  // Bytes must be separated by white space, since each item becomes one byte. An item that does
  // not start with a hexadecimal number makes stoi throw.
  std::string item;
  while (in >> item) out += static_cast<char>(std::stoi(item, nullptr, 16));
  return out;
}

std::set<std::string> directory_names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

std::set<long long> lines_marked(const std::string& messages, const std::string& marker, const std::string& kind) {
  std::set<long long> lines;
  std::istringstream in(messages);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(marker);
    // With the marker "n.asm:", the line "n.asm:12: error" gives 12, as stoll stops at the second
    // colon. It throws when no number follows the marker.
    if (at != std::string::npos && line.find(kind) != std::string::npos) lines.insert(std::stoll(line.substr(at + marker.size())));
  }
  return lines;
}

::testing::AssertionResult same_text(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // "abcd" against "abXd" stops at offset 2. When one text is the start of the other, the offset
  // is the shorter length and that side is shown as "".
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << "texts of " << actual.size() << " and " << expected.size()
                                       << " bytes differ at offset " << at << ": got \"" << actual.substr(at, 120)
                                       << "\", expected \"" << expected.substr(at, 120) << "\"";
}

std::string listing_line(std::optional<unsigned> address, std::string_view bytes, long long number,
                         std::string_view text) {
  char piece[32];
  // Six blanks are as wide as four digits and two spaces, which keeps the byte column in place
  // without an address.
  std::string out = "      ";
  if (address) {
    // Addresses wrap at 64 KiB: 0x10005 is shown as 0005.
    std::snprintf(piece, sizeof piece, "%04X  ", *address & 0xFFFF);
    out = piece;
  }
  const std::size_t shown = std::min<std::size_t>(bytes.size(), 8);
  for (std::size_t i = 0; i < shown; ++i) {
    std::snprintf(piece, sizeof piece, "%02X", static_cast<unsigned char>(bytes[i]));
    out += piece;
  }
  // The byte column is 16 characters wide: three bytes take 6 digits and 10 blanks, and from eight
  // bytes on there is no padding.
  out += std::string(2 * (8 - shown), ' ');
  std::snprintf(piece, sizeof piece, "  %05lld ", number);
  return out + piece + std::string(text) + "\n";
}

std::string summary(long long program_bytes, long long errors, long long warnings) {
  char text[128];
  // The program size is the first parameter but the last line printed, hence the changed order of
  // the arguments.
  std::snprintf(text, sizeof text, "\n%05lld ERRORS FOUND\n%05lld WARNINGS FOUND\n\n%05lld PROGRAM BYTES\n\n",
                errors, warnings, program_bytes);
  return text;
}

std::string label_section(const std::vector<std::pair<std::string, unsigned>>& labels) {
  char line[64];
  std::snprintf(line, sizeof line, "%-20s VALUE/ADDRESS\n\n", "LABEL");
  std::string out = line;
  for (const auto& [name, value] : labels) {
    std::snprintf(line, sizeof line, " %04x\n", value & 0xFFFF);
    // A name of 20 characters or more gets no padding, and the test keeps the unsigned subtraction
    // from wrapping. "start" gets 15 blanks, then a space and the value, so values begin under
    // VALUE/ADDRESS.
    out += name + std::string(name.size() < 20 ? 20 - name.size() : 0, ' ') + line;
  }
  return out;
}

// gtest calls this to show a parameter; without it the report would hold a dump of the object's
// bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

Outcome run_case(const Case& c, Where where) {
  // Capturing by reference is enough, as run_isolated calls the function before it returns.
  return run_isolated([&] { return where == Where::memory ? run_in_memory(c) : run_on_disk(c); });
}

void expect_outcome(const Case& c, const Outcome& outcome) {
  // A run that failed has defaults in the other fields, so the check ends here instead of adding
  // failures that say nothing.
  ASSERT_EQ(outcome.failure, "");
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_TRUE(same_text(outcome.messages, c.messages()));
  EXPECT_TRUE(same_text(outcome.printed, c.printed())) << "what was printed";
  std::map<std::string, std::string> left;
  if (c.bytes) left["a.bin"] = (*c.bytes)();
  for (const auto& [name, contents] : c.leaves) left[name] = contents();
  if (c.listing) {
    const std::string listing = (*c.listing)();
    // A failed run must leave no a.lst, but the text it wrote is still compared below, through the
    // recorded copy.
    if (c.status == 0) left["a.lst"] = listing;
    auto written = outcome.written.find("a.lst");
    if (written == outcome.written.end()) {
      ADD_FAILURE() << "no listing was written";
    } else {
      EXPECT_TRUE(same_text(written->second, listing)) << "the listing";
    }
  } else if (outcome.written.count("a.lst") != 0) {
    ADD_FAILURE() << "a listing was written, which the case does not give";
  }
  expect_same_files(outcome.left, left, "the files left after the run");
  // A run may remove a file only when it wrote it: a failed run's output.
  for (const std::string& name : outcome.removed) {
    if (outcome.written.count(name) == 0) ADD_FAILURE() << "the run removed " << name << ", which it did not write";
  }
  EXPECT_EQ(outcome.broken_links, std::vector<std::string>()) << "links that the run removed or replaced";
}

void expect_agreement(const Outcome& memory, const Outcome& disk) {
  ASSERT_EQ(disk.failure, "");
  EXPECT_EQ(disk.status, memory.status);
  EXPECT_TRUE(same_text(disk.messages, memory.messages));
  EXPECT_TRUE(same_text(disk.printed, memory.printed)) << "what was printed";
  expect_same_files(disk.left, memory.left, "the files left on disk, against memory");
  expect_same_files(disk.written, memory.written, "the texts written on disk, against memory");
  // The starts show how many passes wrote each output, so a run that needs another pass on disk
  // fails here even if its bytes agree.
  EXPECT_EQ(disk.starts, memory.starts) << "the times each output was started";
  EXPECT_EQ(disk.removed, memory.removed);
  EXPECT_EQ(disk.broken_links, memory.broken_links);
}

void check_case(const Case& c) {
  if (c.prepare) {
    const Outcome disk = run_case(c, Where::disk);
    // GTEST_SKIP returns from this function, so a skipped case, whose status is still -1, is not
    // compared.
    if (!disk.skipped.empty()) GTEST_SKIP() << disk.skipped;
    expect_outcome(c, disk);
    return;
  }
  const Outcome memory = run_case(c, Where::memory);
  {
    SCOPED_TRACE("in memory");
    expect_outcome(c, memory);
  }
  const Outcome disk = run_case(c, Where::disk);
  {
    SCOPED_TRACE("on disk, against the run in memory");
    expect_agreement(memory, disk);
  }
  // A whole command would still ask for its listing after `listing` is cleared, so such a case has
  // no run without one to compare.
  if (c.listing && !c.command) expect_same_without_listing(c, memory);
}

void expect_same_without_listing(const Case& c, const Outcome& listed) {
  Case unlisted = c;
  // Clearing the listing makes command_line leave out "-l a.lst".
  unlisted.listing = std::nullopt;
  const Outcome outcome = run_case(unlisted, Where::memory);
  SCOPED_TRACE("without the listing, against the run with it");
  ASSERT_EQ(outcome.failure, "");
  EXPECT_EQ(outcome.status, listed.status);
  EXPECT_TRUE(same_text(outcome.messages, listed.messages));
  EXPECT_TRUE(same_text(outcome.printed, listed.printed)) << "what was printed";
  const auto output = [](const Outcome& run) {
    // The recorded text is compared, not the file left behind, so the output of a failing run is
    // checked as well. "(none)" tells an output that was not created from one that is empty.
    const auto found = run.written.find("a.bin");
    return found != run.written.end() ? found->second : std::string("(none)");
  };
  EXPECT_TRUE(same_text(output(outcome), output(listed))) << "the output";
}

void TempDirTest::SetUp() {
  dir = make_temp_dir();
  ASSERT_FALSE(dir.empty()) << "cannot create a temporary directory";
  previous_dir_ = fs::current_path().string();
  fs::current_path(dir);
}

void TempDirTest::TearDown() {
  // The process leaves the directory before it is deleted, so that later tests start from one that
  // exists.
  fs::current_path(previous_dir_);
  remove_temp_dir(dir);
}

void TempDirTest::write_file(const std::string& name, const std::string& contents) const {
  put_file(name, contents);
}

std::string TempDirTest::read_file(const std::string& name) const { return file_contents(name); }

bool TempDirTest::exists(const std::string& name) const {
  std::error_code ignored;
  // The link itself is looked at, so a link whose target is missing still exists.
  return fs::exists(fs::symlink_status(name, ignored));
}

TempDirTest::RunResult TempDirTest::run(const std::vector<std::string>& args) const {
  kestrel::DiskFiles files;
  kestrel::StringSink messages;
  // What the run prints is collected but not returned; a test that needs it has to use a Case and
  // its `printed` text.
  kestrel::StringSink output;
  const int status = kestrel::run(args, files, messages, output);
  return {status, messages.text};
}

TempDirTest::Assembled TempDirTest::assemble(const std::string& source,
                                             const std::vector<std::string>& extra_args,
                                             bool with_listing) const {
  write_file("a.asm", source);
  std::vector<std::string> args = extra_args;
  args.insert(args.end(), {"a.asm", "-o", "a.bin"});
  if (with_listing) args.insert(args.end(), {"-l", "a.lst"});
  RunResult result = run(args);
  // Contents of "" stand for a missing file as well as an empty one; a test that must tell them
  // apart calls exists.
  return {result.status, result.messages, exists("a.bin") ? read_file("a.bin") : "",
          exists("a.lst") ? read_file("a.lst") : ""};
}
