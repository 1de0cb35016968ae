// The command line and the pass driver.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "driver/files.h"

// Runs the assembler on a command line (without the program's name) and gives
// the exit status: 0 on success, 1 on failure. Messages go to `messages`.
int run_kestrel(std::vector<std::string> args, MessageSink& messages);
int run_kestrel(std::vector<std::string> args, std::ostream& messages);
