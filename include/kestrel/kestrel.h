// kestrel as a library: one call that runs the assembler on a command line,
// and the file systems through which it reaches every file it reads or writes.
//
// A run keeps all of its state in itself: any number of runs may follow one
// another (or run on different threads) in one process.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// Where text goes: diagnostics, or the help and version texts.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void write(std::string_view text) = 0;
};

// Text collected in a string.
class StringSink final : public MessageSink {
 public:
  void write(std::string_view piece) override { text.append(piece); }
  std::string text;
};

// What a file is, for telling whether two names reach the same file. A name
// that does not exist yet is identified by its directory and last component,
// so that two spellings of one new file still compare equal.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string leaf;  // empty for an existing file

  bool operator==(const FileIdentity&) const = default;
};

// A file opened for reading, read in blocks of raw bytes, or whole when it
// is in memory.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `size` bytes; gives 0 at the end of the file or on an error.
  virtual std::size_t read(unsigned char* buffer, std::size_t size) = 0;
  // The whole contents, when the file holds them in memory: a reader then
  // takes them where they lie instead of copying them out with `read`. The
  // view stays valid while the file is open and its file system is left
  // unchanged (committing an output is no change to files already open).
  // Mixing the two ways of reading one open file is not supported. Nothing
  // for a file read from disk, whose memory must not grow with its size.
  virtual std::optional<std::string_view> contents() const { return std::nullopt; }
  // What the open file is; false when that cannot be told. A file that is
  // not regular (a pipe, a FIFO, a device) may not read alike twice.
  virtual bool identity(FileIdentity& identity, bool& is_regular) const = 0;
  // Starts the file again at its first byte, for a run that reads it once
  // more (in a later pass, or included again); false when it cannot be read
  // again so, and is to be opened anew.
  virtual bool rewind() { return false; }
};

// A file being written under a name. The bytes reach that name only when the
// file is committed: until then they go to a file of their own (on disk, a
// temporary beside the named file), so that a run that fails, is interrupted
// or runs beside another leaves the named file as it was. Destroying an
// output that was not committed discards it. Writes may be buffered by the
// caller; this interface sees blocks.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // False when the bytes could not be written (a full disk, say).
  virtual bool write(const char* data, std::size_t size) = 0;
  // Drops what was written, to write the file afresh; false when that failed.
  virtual bool restart() = 0;
  // True when `file` is what this output writes to or what committing it
  // will replace: a run reading it would read its own output.
  virtual bool reaches(const FileIdentity& file) const = 0;
  // Ends the file and puts it in place under its name; false when that
  // failed (the file is then discarded). Called at most once.
  virtual bool commit() = 0;
};

// Every file a run opens (the source, %INCLUDE and INCBIN files, the output
// and the listing) is opened through one of these.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // nullptr when the file cannot be opened for reading or is a directory.
  virtual std::unique_ptr<InputFile> open_input(const std::string& name) = 0;
  // An output to be committed under `name`; nullptr when it cannot be made
  // (no such directory, a directory of that name, a file that may not be
  // written). The named file itself is not touched before the commit.
  virtual std::unique_ptr<OutputFile> create_output(const std::string& name) = 0;
  // Removes `name` only when it is itself a regular file (never a link, a
  // device or a pipe).
  virtual void remove_output(const std::string& name) = 0;
  // The identity of what committing an output of this name would replace;
  // false when nothing can be said.
  virtual bool identify(const std::string& name, FileIdentity& identity) = 0;
  // How many of the files it has read a run may keep open, to read them
  // again from their start (see InputFile::rewind) where it would open them
  // anew: a later pass reads every file again. None by default.
  virtual std::size_t kept_open_limit() const { return 0; }
};

// The real file system; relative names are taken from the current directory.
//
// An output is written to a temporary created anew beside the file it will
// replace, and renamed onto it by the commit. A name that is a symbolic link
// (dangling or not) is followed first, so the link stays a link and its
// target is replaced. A name that reaches something other than a regular
// file (a device such as /dev/null, a FIFO) is written directly, and never
// renamed or removed.
class DiskFiles final : public FileSystem {
 public:
  DiskFiles() = default;
  DiskFiles(const DiskFiles&) = delete;
  DiskFiles& operator=(const DiskFiles&) = delete;

  std::unique_ptr<InputFile> open_input(const std::string& name) override;
  std::unique_ptr<OutputFile> create_output(const std::string& name) override;
  void remove_output(const std::string& name) override;
  bool identify(const std::string& name, FileIdentity& identity) override;
  // A quarter of the descriptors the process may open, up to 256.
  std::size_t kept_open_limit() const override { return kept_open_limit_; }

  // Unlinks every temporary that an output of this file system is writing,
  // for a signal handler that then ends the process: it only calls unlink,
  // which is async-signal-safe. Outputs must not outlive their file system.
  void remove_temporaries() const noexcept;

  // How many temporaries remove_temporaries can reach at once; a run has
  // two. Outputs beyond these (many runs on threads) are still written and
  // committed, only not removed by the handler.
  static constexpr std::size_t temporary_slots = 16;

 private:
  std::size_t kept_open_limit_ = open_limit_share();
  static std::size_t open_limit_share();

  // The names of the temporaries being written; null in a free slot.
  std::array<std::atomic<const char*>, temporary_slots> temporaries_{};
};

// Files held in memory under their exact names, for embedding, tests and
// fuzzing. The output and the listing of a run land here too. A copy shares
// the bytes of its files with the original: `set` on a file of either
// changes both, while an output commits into its own file system only.
class MemoryFiles final : public FileSystem {
 public:
  // Adds a file, or replaces the contents of one.
  void set(std::string name, std::string contents);
  // The bytes of a file; nullptr when there is none of that name.
  const std::string* find(const std::string& name) const;

  std::unique_ptr<InputFile> open_input(const std::string& name) override;
  std::unique_ptr<OutputFile> create_output(const std::string& name) override;
  void remove_output(const std::string& name) override;
  bool identify(const std::string& name, FileIdentity& identity) override;
  std::size_t kept_open_limit() const override { return 256; }

 private:
  struct Entry {
    std::string name;
    std::uint64_t serial;  // stands in for the inode
    std::shared_ptr<std::string> bytes;  // shared with files open on it
  };
  Entry* entry(std::string_view name);
  const Entry* entry(std::string_view name) const;
  // A handful of files, searched in turn, in one block of memory.
  std::vector<Entry> files_;
  std::uint64_t next_serial_ = 1;
};

// Runs the assembler on a command line (the words after the program's name)
// and gives the exit status: 0 on success, 1 on failure. Diagnostics go to
// `messages` (standard error, for the executable); `output` receives only
// what the command line asks to be printed (standard output).
int run(const std::vector<std::string>& arguments, FileSystem& files, MessageSink& messages,
        MessageSink& output);

}  // namespace kestrel
