// Including a file: %INCLUDE "name" reads another source file in place of its
// line, INCBIN "name" copies a file's bytes into the output. Every input file
// of a run, the main source too, is opened through open_input_file.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/context.h"
#include "source/line_state.h"

// Handles ctx.word when it is %INCLUDE or INCBIN: checks the quoted name and
// marks the line's include as pending; gives false for any other word.
bool include_directive(Context& ctx, LineState& line);

// Carries out the line's pending include, after its listing line; one must be pending.
void run_pending_include(Context& ctx, const LineState& line);

// Where included files are looked for, and what was read (ctx.include_search).
struct IncludeSearch {
  std::vector<std::string> directories;  // -I, in the order given
  // Where a search found a file, by the directory of the including file and
  // the name as written, so that every pass reads the file the first found.
  std::unordered_map<std::string, std::string> found;
  // Every file read, by the name it was opened under, in the order first read;
  // kept only when `record` is set (-MD).
  bool record = false;
  std::vector<std::string> read;
  std::unordered_set<std::string> read_set;
};

// Opens an input file, in every pass alike (see core/input_files.h). The
// input file itself (no file is being read yet) is opened as written. A
// relative %INCLUDE or INCBIN name that cannot be opened as written (from the
// current directory) is looked for in the directory of the file being read,
// then in each -I directory. `opened` receives the name the file was opened
// under. A file that the run writes, or one that is not a regular file and
// too long, is refused: reported here, and the pass ends. A file that cannot
// be opened is the caller's to report, in its own words.
InputFiles::Opened open_input_file(Context& ctx, const std::string& name, std::string& opened);
