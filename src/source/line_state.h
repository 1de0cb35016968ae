// State that the source file reader keeps for one file and for one line.
#pragma once

#include <cstdint>

// Conditional assembly state of one source file.
struct FileState {
  int if_level = 0;     // blocks opened and not yet closed
  int skip_level = -1;  // level at which skipping began; -1: nothing skipped
  // NASM's %line: the lines from line_from on are numbered line_first, then
  // on by line_step; as read, line 0 is numbered 0 and the step is 1.
  long long line_from = 0;
  long long line_first = 0;
  long long line_step = 1;
};

enum class PendingInclude : std::uint8_t { none, source, binary };

// State of the line being handled.
struct LineState {
  std::uint16_t line_address = 0;  // the address its listing line shows
  PendingInclude pending_include = PendingInclude::none;
  std::uint16_t repeat_count = 1;  // how often the statement is assembled
};
