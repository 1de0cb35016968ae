// The assembly context: the one record of state shared by every module of
// the assembler. A run owns one Context; nothing else holds state.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "expr/label_table.h"

constexpr int line_capacity = 255;     // characters of one source line
constexpr int listing_slots = 8;       // bytes of one line shown in the listing
constexpr int include_depth_limit = 64;

// Work space of the expression evaluator: what waits for the operand being
// read, an open parenthesis, a sign or a binary operator with its left operand.
struct PendingOperation {
  enum Kind : std::uint8_t { parenthesis, negation, binary };
  Kind kind;
  std::uint8_t op = 0;  // index of the binary operator
  std::uint16_t left = 0;
};

enum class Pass : std::uint8_t { command_line = 0, first = 1, output = 2 };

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
  MessageSink& messages;  // every diagnostic goes here
  FileSystem& files;      // every file is opened through here

  // Messages of an output pass wait here until the pass is known to be the
  // last: a pass in which a label moved is repeated, and what it reported
  // came from label values that were not final.
  bool holding_messages = false;
  std::string held_messages;

  // Files and names.
  std::string source_name;
  long long line_number = 0;
  std::optional<std::string> output_name;
  std::optional<std::string> listing_name;
  OutputBuffer output_file;
  OutputBuffer listing_file;
  std::vector<FileIdentity> input_files;  // regular files read in the first pass
  int include_depth = 0;

  // Pass control.
  Pass pass = Pass::command_line;
  std::uint16_t default_origin = 0;
  std::uint16_t start_address = 0;  // $$
  std::uint16_t address = 0;        // $
  bool origin_pending = false;

  // Operand scratch, filled by the operand parsers and read by the encoder.
  std::uint16_t modrm = 0;
  std::uint16_t displacement = 0;
  std::uint16_t displacement_size = 0;
  std::uint16_t register_number = 0;
  std::uint16_t value = 0;
  std::uint16_t segment_value = 0;

  // Text buffers. Names are growable: a local label joined to a long global
  // label may exceed one line.
  char line_buffer[line_capacity + 1] = {};
  char word[line_capacity + 1] = {};
  int word_length = 0;
  std::string label_name;
  std::string name_buffer;
  std::string undefined_name;
  std::string global_label;

  // Scan state: positions inside line_buffer.
  const char* cursor = line_buffer;
  const char* statement_start = line_buffer;

  // Listing scratch.
  std::uint8_t listing_bytes[listing_slots] = {};
  int listing_cursor = 0;

  // Counters and labels. The counters are wide so that they never wrap.
  long long error_count = 0;
  long long warning_count = 0;
  long long byte_count = 0;
  bool label_moved = false;
  int extra_passes = 0;
  LabelTable labels;
  LabelNode* last_label = nullptr;
  unsigned undefined_count = 0;
  std::vector<PendingOperation> expression_stack;

  // Set when going on is hopeless (no memory for a label, includes nested too
  // deeply): every file being read is closed at once and the run fails.
  bool abandon_pass = false;
};
