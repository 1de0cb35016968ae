// How a run opens the files it reads (the source, %INCLUDE and INCBIN
// files), the same way in every pass.
//
// A regular file that the run writes (the output or the listing, as the
// names stood before the run, what their commit will replace, or their
// temporaries) is refused: reading it would read the run's own output, or
// lose the file. A file that is not a regular file (a pipe, a FIFO, a
// device) is read once, up to a bound, and its bytes serve every later pass
// under the same name: read again it would be drained, block, or never end.
//
// A regular file is kept open once it has been read, as many as the file
// system allows (FileSystem::kept_open_limit), and the next open of its name
// reads it again from its start, checked as a file opened anew: opening a
// file costs the kernel a few calls, and a program of many small files spent
// as long on those as on the rest of its work. A later pass so reads the file
// that the first opened, as it stands then, as every pass reads the file that
// an include search found first (source/include.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/files.h"

class InputFiles {
 public:
  // The most bytes read from a file that is not a regular file.
  static constexpr std::size_t non_regular_limit = std::size_t{16} << 20;

  // A file that the run writes, under its name on the command line. `before`
  // is what the name reached when the run began (nothing when that could not
  // be told); `output`, when the run writes it while reading, is where.
  void guard(std::string name, std::optional<FileIdentity> before, const OutputBuffer* output);

  enum class Refusal : std::uint8_t {
    none,
    cannot_open,      // missing, unreadable or a directory
    written_by_run,   // a file the run writes
    too_long,         // not a regular file, and longer than non_regular_limit
  };
  struct Opened {
    std::unique_ptr<InputFile> file;  // set when nothing refused it
    Refusal refusal = Refusal::none;
    const std::string* written_name = nullptr;  // with written_by_run: the -o or -l name
  };
  Opened open(FileSystem& files, const std::string& name);
  // Takes back a file that `open` gave under `name`, done with: it is kept
  // open while there is room, else closed.
  void close(const FileSystem& files, const std::string& name, std::unique_ptr<InputFile> file);

 private:
  struct Guard {
    std::string name;
    std::optional<FileIdentity> before;
    const OutputBuffer* output;  // may be null
  };
  struct Kept {
    FileIdentity identity;
    std::shared_ptr<const std::string> bytes;
  };

  std::vector<Guard> guards_;
  std::map<std::string, Kept, std::less<>> kept_;  // non-regular files, by the name they were read under
  // Regular files kept open, by the name they were opened under; none while
  // the file is being read. A name stays once it has an entry, so that a
  // file kept again costs no allocation. (A file that includes itself is read
  // under one name by several opens at once: one is kept.)
  std::unordered_map<std::string, std::unique_ptr<InputFile>> idle_;
};
