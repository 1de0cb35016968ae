// The run's context: the state that every module of the assembler reads, and
// nothing that only one module needs. A run owns one Context; nothing else
// holds state. What a module keeps for itself it defines in its own folder
// (the evaluator's work stack, the operands of a statement, the bytes of a
// listing line) and keeps in a local, or behind an incomplete type here.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/files.h"
#include "core/input_files.h"
#include "core/labels.h"

constexpr int line_capacity = 255;  // characters of one source line
// Bytes behind a line's end that may be read, so that the line's hash and
// the statement cache can take its text in whole blocks and words.
constexpr int line_slack = 24;
constexpr int include_depth_limit = 64;
// %INCLUDE files opened in one pass: a tree of files that each include the
// next twice grows exponentially well within the depth bound.
constexpr long long include_count_limit = 65536;

// Lines and single-line macro substitutions that the NASM language's
// preprocessor may produce in one pass, unless --expansion-limit=N sets
// another bound: a macro that expands itself forever, or a %rep with a huge
// count, ends with an error there, never by exhausting memory.
constexpr long long nasm_expansion_default_limit = 1'000'000;

enum class Pass : std::uint8_t { command_line = 0, first = 1, output = 2 };

struct ListedBytes;    // the bytes a line put out, for its listing line: output/output.h
struct IncludeSearch;  // where included files are looked for: source/include.h
class NasmPreprocessor;  // the NASM language's macros: source/nasm_preprocessor.h
class LineRecords;       // what the first pass's lines did: core/line_records.h
class NasmRows;          // what the NASM language's matching needs of each row: encode/nasm_instruction.h

enum class NasmSection : std::uint8_t { text, data, bss };

// The NASM language (--syntax=nasm, source/nasm_line.h): whether it is read,
// and what its statements leave for the lines after them.
struct NasmState {
  bool enabled = false;
  NasmPreprocessor* preprocessor = nullptr;  // the driver's, for the whole run
  NasmRows* rows = nullptr;                  // the driver's, for a run in this language
  long long expansion_limit = nasm_expansion_default_limit;
  // The -d options as written, "NAME" or "NAME=text": in this language each
  // also defines a macro, as NASM's -d does, at the start of every pass.
  std::vector<std::string> command_line_macros;
  bool line_taken = false;  // the preprocessor read the line: it is listed, not assembled
  // Of a line that a %rep block or a macro made, where it came from, as
  // messages and the listing name it: " (from line 3 in macro `print')";
  // empty for a line of the source.
  std::string expansion_origin;
  int cpu_level = 186;                  // of the last CPU line: 86, 186, 286, 386 ...
  bool origin_given = false;            // an ORG line was read in this pass
  std::uint16_t statement_address = 0;  // $: where the statement, all its TIMES repetitions, began
  // The labels that stand for an address, not for a number, and the section
  // it lies in: NASM keeps an address at 16 bits in a displacement or an
  // immediate, whatever its value.
  std::unordered_map<const LabelNode*, NasmSection> addresses;
  // The sections .text, .data and .bss, laid out one after the other: the one
  // being assembled, where the next byte of each goes, where each begins (by
  // the sizes of the pass before) and the largest alignment asked in it (0: none).
  NasmSection section = NasmSection::text;
  std::array<std::uint16_t, 3> section_next{};
  std::array<std::uint16_t, 3> section_start{};
  std::array<std::uint16_t, 3> section_alignment{};
  bool data_opened = false;  // a SECTION .data line was read in this pass
  // The bytes of .data in an output pass, which go out after those of .text,
  // and the output file while the output writes them.
  std::string data_bytes;
  std::unique_ptr<kestrel::OutputFile> parked_output;
};

struct Context {
  Context(MessageSink& sink, FileSystem& file_system) : messages(sink), files(file_system) {}
  // Messages into a stream and an empty file system in memory, for tests and tools.
  explicit Context(std::ostream& stream);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

 private:
  std::unique_ptr<MessageSink> stream_sink_;
  std::unique_ptr<FileSystem> own_files_;

 public:
  MessageSink& messages;  // every diagnostic goes here, through core/diagnostics.h
  FileSystem& files;      // every file is opened through here

  // Messages of an output pass wait here until the pass is known to be the
  // last: a pass in which a label moved is repeated, and what it reported
  // came from label values that were not final.
  bool holding_messages = false;
  std::string held_messages;

  // What the command line asks of the messages: the form editors read
  // (-Xgnu, see core/diagnostics.h) and the warnings to give (-W).
  bool gnu_messages = false;
  bool warn_undefined = false;
  bool warn_range = false;

  // Files.
  std::string source_name;  // of the file being read, as it was opened
  long long line_number = 0;
  OutputBuffer output_file;
  OutputBuffer listing_file;
  InputFiles inputs;  // every file read is opened through here (source/include.h)
  int include_depth = 0;
  long long includes_opened = 0;   // %INCLUDE files, in this pass
  bool read_written_file = false;  // an input was a file the run writes
  IncludeSearch* include_search = nullptr;  // the driver's, for the whole run

  // Pass control; the origin ($$, $ and whether they are settled yet) is
  // handled in core/origin.h only.
  Pass pass = Pass::command_line;
  std::uint16_t default_origin = 0;
  std::uint16_t start_address = 0;  // $$
  std::uint16_t address = 0;        // $
  bool origin_pending = false;

  // The line being assembled, and its statement word (see core/scanner.h).
  char line_buffer[line_capacity + 1 + line_slack] = {};
  std::string_view word;  // a view into line_buffer, not a copy
  const char* cursor = line_buffer;
  const char* statement_start = line_buffer;
  // While a line of the default language is read, its comment and the blanks
  // before it are cut off, so that no reader passes over them: a NUL stands
  // at statement_end in place of its first byte, kept as cut_byte.
  char* statement_end = line_buffer;
  char cut_byte = '\0';
  // The last global label, which names the local labels after it. Growable:
  // a local label joined to a long global label may exceed one line.
  LabelPrefix global_label;

  // What the expressions evaluated since the count was last cleared met of
  // labels not defined (yet): how many, and the last one's name.
  unsigned undefined_count = 0;
  std::string undefined_name;
  // Set whenever a statement reads $ or $$ (an expression, a relative jump):
  // the repetitions of a TIMES statement then differ from one another, and a
  // line read before the origin is settled depends on where the pass before
  // ended (core/line_records.h).
  bool address_read = false;

  // Counters and labels. The counters are wide so that they never wrap.
  long long error_count = 0;
  long long warning_count = 0;
  long long byte_count = 0;
  ListedBytes* listed_bytes = nullptr;  // the driver's, for the whole run
  bool label_moved = false;
  LabelTable labels;
  // The driver's, in the default language: the first pass records its lines
  // and output passes replay them (core/line_records.h).
  LineRecords* records = nullptr;

  NasmState nasm;

  // Set when going on is hopeless (no memory for a label, includes nested too
  // deeply or too many, an input the run refuses to read): every file being
  // read is closed at once and the run fails.
  bool abandon_pass = false;
};

// Writes "Out of memory for label", sets ctx.abandon_pass and gives no node.
LabelTable::Insertion no_memory_for_label(Context& ctx);

// Enters a label unless its name is in the table already: gives its node
// and whether it is new. On exhaustion of memory writes "Out of memory for
// label", sets ctx.abandon_pass and gives no node.
LabelTable::Insertion define_label(Context& ctx, const LabelKey& key, std::uint16_t value);
// The same for a local label named after its global label, or with no name
// the global label itself: in line, as every label the label step defines
// goes through it.
inline LabelTable::Insertion define_label(Context& ctx, const LabelPrefix& prefix, std::string_view name,
                                          std::uint16_t value) {
  try {
    return ctx.labels.insert(prefix, name, value);
  } catch (const std::bad_alloc&) {
    return no_memory_for_label(ctx);
  }
}
inline LabelNode* define_label(Context& ctx, std::string_view name, std::uint16_t value) {
  return define_label(ctx, LabelKey(name), value).node;
}
inline LabelNode* find_label(const Context& ctx, std::string_view name) { return ctx.labels.find(name); }
