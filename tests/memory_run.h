// Runs the assembler over files held in memory, keeping both of its streams.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kestrel/kestrel.h"

using NamedFiles = std::vector<std::pair<std::string, std::string>>;

struct MemoryRun {
  int status = 0;
  std::string messages;  // what goes to standard error
  std::string printed;   // what goes to standard output
  kestrel::MemoryFiles files;  // the files given, and those the run left

  // The contents of a file the run left, or "" when there is none.
  std::string file(const std::string& name) const;
  bool has(const std::string& name) const { return files.find(name) != nullptr; }
};

MemoryRun run_in_memory(const std::vector<std::string>& args, const NamedFiles& files);
