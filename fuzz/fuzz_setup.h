// The surroundings of one fuzz run: the files beside the fuzzed source and
// the command line. Shared by the fuzz target and by the tests that replay
// its findings, so that a finding reproduces exactly.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/kestrel.h"

struct FuzzFixture {
  const char* name;
  std::string_view contents;
};

// Files that the fuzzed main.asm may %INCLUDE or INCBIN. deep.asm includes
// itself once and twice.asm twice, so both reach the nesting bound, the
// second along every branch of a binary tree. Any other name, a directory's
// on disk included, is one that cannot be opened: on disk a directory gives
// the same "cannot open" message as an absent name, so memory needs none.
inline constexpr FuzzFixture fuzz_fixtures[] = {
    {"inc.asm",
     "INC_START: DB \"inc\", 0\n"
     ".local: DW INC_START, .local, $ - $$\n"
     "%IFDEF DEBUG\n"
     "  INT3\n"
     "%ELSE\n"
     "  NOP\n"
     "%ENDIF\n"},
    {"deep.asm", "DB 1\n%INCLUDE \"deep.asm\"\n"},
    {"twice.asm", "DB 2\n%INCLUDE \"twice.asm\"\n%INCLUDE \"twice.asm\"\n"},
    {"data.bin", std::string_view("\x00\x01\r\n\x1a\x7f\x80\xff\n", 9)},
    {"empty.bin", ""},
};

// Valid, invalid and forward-referring definitions, so that both the label
// table before the first pass and the driver's -d errors are reached.
inline constexpr const char* fuzz_definitions[] = {
    "-dDEBUG=1", "-dCOUNT=0x10",   "-dSIZE=(2+3)*4", "-dinc_start=-1",
    "-dBAD=(1",  "-dLATER=NOSUCH", "-dEMPTY=",       "-dNOVALUE",
};

// The files of one run: the fixtures, and the source as main.asm. The output
// out.bin and the listing out.lst land here too. The fixtures are made once,
// and every run's files are a copy that shares their bytes: a run adds its
// source and commits its output and its listing, and none of them replaces
// a fixture.
inline kestrel::MemoryFiles fuzz_files(std::string_view source) {
  static const kestrel::MemoryFiles fixtures = [] {
    kestrel::MemoryFiles made;
    for (const FuzzFixture& fixture : fuzz_fixtures) made.set(fixture.name, std::string(fixture.contents));
    return made;
  }();
  kestrel::MemoryFiles files = fixtures;
  files.set("main.asm", std::string(source));
  return files;
}

// A quarter of the values of the first byte (among them '%' and the blank)
// read the source in NASM's language, through its preprocessor.
inline bool fuzz_reads_nasm(std::string_view source) {
  return !source.empty() && static_cast<unsigned char>(source[0]) / 16 % 4 == 2;
}

// The expansion bound of those runs: low enough that a %rep or a macro that
// produces up to it stays within the fuzzer's time limit in every pass.
inline constexpr const char* fuzz_expansion_limit = "--expansion-limit=1000";

// The command line for a source: half of the values of its first byte add one
// of the definitions; NASM's language as fuzz_reads_nasm says.
inline std::vector<std::string> fuzz_arguments(std::string_view source) {
  std::vector<std::string> args;
  args.reserve(10);  // the longest command line, in one allocation
  for (const char* word : {"-f", "bin", "main.asm", "-o", "out.bin", "-l", "out.lst"}) args.emplace_back(word);
  constexpr std::size_t choices = std::size(fuzz_definitions);
  if (!source.empty()) {
    const auto selector = static_cast<unsigned char>(source[0]);
    if (selector % (2 * choices) < choices) args.emplace_back(fuzz_definitions[selector % choices]);
  }
  if (fuzz_reads_nasm(source)) {
    args.emplace_back("--syntax=nasm");
    args.emplace_back(fuzz_expansion_limit);
  }
  return args;
}
