// End-to-end tests of the hazards the assembler guards against: counters that
// must not wrap, write failures, output names that reach an input file or each
// other, clean-up that must remove nothing but regular files, unbounded
// include nesting, the one trapping remainder, and names too long for a line.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace {

class HazardTest : public TempDirTest {};

bool is_character_device(const char* path) {
  struct stat status;
  return stat(path, &status) == 0 && S_ISCHR(status.st_mode);
}

bool is_symlink(const std::string& name) {
  std::error_code ignored;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(name, ignored));
}

// DB and DW lines that emit `count` zero bytes.
std::string zero_bytes_source(int count) {
  std::string full_line = "DW 0";  // 64 words, 128 bytes
  for (int item = 1; item < 64; ++item) full_line += ",0";
  full_line += '\n';
  std::string source;
  for (; count >= 128; count -= 128) source += full_line;
  if (count > 0) {
    source += "DB 0";
    for (int item = 1; item < count; ++item) source += ",0";
    source += '\n';
  }
  return source;
}

TEST_F(HazardTest, ErrorCountDoesNotWrapAtSixteenBits) {
  // 65536 errors in every pass: a 16-bit count reads 0 after each pass.
  std::string source;
  std::string expected;
  for (int line = 1; line <= 65536; ++line) {
    source += "DB 1,\n";
    expected += "Error: bad expression at line " + std::to_string(line) + "\n";
  }
  Assembled result = assemble(source, {}, true);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(same_text(result.messages, expected));
  EXPECT_FALSE(exists("a.bin"));
  EXPECT_FALSE(exists("a.lst"));
}

TEST_F(HazardTest, LineNumbersPastSignedSixteenBits) {
  for (int line : {32768, 65536, 70000}) {
    SCOPED_TRACE(line);
    const std::string number = std::to_string(line);
    const std::string blank_lines(line - 1, '\n');

    Assembled direct = assemble(blank_lines + "DB 1,\n");
    EXPECT_EQ(direct.status, 1);
    EXPECT_EQ(direct.messages, "Error: bad expression at line " + number + "\n");

    Assembled reported = assemble(blank_lines + "DB 1/0\n");
    EXPECT_EQ(reported.status, 1);
    EXPECT_EQ(reported.messages, "Error: division by zero at line " + number + "\n");

    Assembled listed = assemble("DB 0\n" + std::string(line - 2, '\n') + "DB 7\n", {}, true);
    EXPECT_EQ(listed.status, 0);
    const std::string last_lines = "0001                    " + std::to_string(line - 1) +
                                   " \n"
                                   "0001  07                " +
                                   number + " DB 7\n\n00000 ERRORS FOUND\n";
    EXPECT_NE(listed.listing.find(last_lines), std::string::npos);
  }
}

TEST_F(HazardTest, ProgramBytesPastSixteenBits) {
  struct Case {
    int bytes;
    const char* end_label;  // $ wraps silently past 0xFFFF
  };
  for (const Case& c : {Case{65536, "0000"}, Case{100000, "86a0"}}) {
    SCOPED_TRACE(c.bytes);
    Assembled result = assemble(zero_bytes_source(c.bytes) + "END:\n", {}, true);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.messages, "");
    EXPECT_EQ(result.bytes, std::string(c.bytes, '\0'));
    EXPECT_NE(result.listing.find("\n" + std::to_string(c.bytes) + " PROGRAM BYTES\n\n"),
              std::string::npos);
    const std::string table =
        "LABEL                VALUE/ADDRESS\n\nEND                  " + std::string(c.end_label) + "\n";
    ASSERT_GE(result.listing.size(), table.size());
    EXPECT_EQ(result.listing.substr(result.listing.size() - table.size()), table);
  }
}

TEST_F(HazardTest, WriteFailuresFailTheRun) {
  if (!is_character_device("/dev/full")) GTEST_SKIP() << "/dev/full is not available";
  // The device is reached through links in the temporary directory, so that
  // a faulty clean-up could only ever remove a link.
  std::filesystem::create_symlink("/dev/full", "full.bin");
  std::filesystem::create_symlink("/dev/full", "full.lst");
  struct Case {
    std::vector<std::string> args;
    const char* messages;
  };
  const Case cases[] = {
      {{"-o", "full.bin"}, "Error: couldn't write 'full.bin'\n"},
      {{"-o", "full.bin", "-l", "a.lst"}, "Error: couldn't write 'full.bin'\n"},
      {{"-o", "a.bin", "-l", "full.lst"}, "Error: couldn't write 'full.lst'\n"},
  };
  // Large enough to fail in the middle of the pass as well as at the close.
  write_file("a.asm", zero_bytes_source(200000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messages);
    std::vector<std::string> args = {"a.asm"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult result = run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.messages, c.messages);
    EXPECT_FALSE(exists("a.bin"));
    EXPECT_FALSE(exists("a.lst"));
    EXPECT_TRUE(is_symlink("full.bin"));
    EXPECT_TRUE(is_symlink("full.lst"));
  }
  EXPECT_TRUE(is_character_device("/dev/full"));
}

TEST_F(HazardTest, OutputOrListingNamingAnInputFile) {
  const std::string main_source = "%INCLUDE \"inc.asm\"\nDB 1\n";
  const std::string included = "DB 2\n";
  write_file("a.asm", main_source);
  write_file("inc.asm", included);
  std::filesystem::create_directory("sub");
  std::filesystem::create_hard_link("a.asm", "hard.asm");
  std::filesystem::create_symlink("a.asm", "soft.asm");
  struct Case {
    std::vector<std::string> args;
    const char* messages;
  };
  const Case cases[] = {
      {{"a.asm", "-o", "a.asm"}, "Error: 'a.asm' is also an input file\n"},
      {{"a.asm", "-o", "./a.asm"}, "Error: './a.asm' is also an input file\n"},
      {{"./a.asm", "-o", "a.asm"}, "Error: 'a.asm' is also an input file\n"},
      {{"a.asm", "-o", "hard.asm"}, "Error: 'hard.asm' is also an input file\n"},
      {{"a.asm", "-o", "soft.asm"}, "Error: 'soft.asm' is also an input file\n"},
      {{"a.asm", "-o", "inc.asm"}, "Error: 'inc.asm' is also an input file\n"},
      {{"a.asm", "-o", "sub/../inc.asm"}, "Error: 'sub/../inc.asm' is also an input file\n"},
      {{"a.asm", "-o", "a.bin", "-l", "a.asm"}, "Error: 'a.asm' is also an input file\n"},
      {{"a.asm", "-o", "a.bin", "-l", "inc.asm"}, "Error: 'inc.asm' is also an input file\n"},
      {{"hard.asm", "-l", "a.asm", "-o", "a.bin"}, "Error: 'a.asm' is also an input file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messages);
    RunResult result = run(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.messages, c.messages);
    EXPECT_EQ(read_file("a.asm"), main_source);
    EXPECT_EQ(read_file("inc.asm"), included);
    EXPECT_TRUE(is_symlink("soft.asm"));
    EXPECT_FALSE(exists("a.bin"));
    EXPECT_FALSE(exists("a.lst"));
  }
}

TEST_F(HazardTest, OutputAndListingNamingOneFile) {
  write_file("a.asm", "DB 1\n");
  std::filesystem::create_directory("sub");
  struct Case {
    std::vector<std::string> args;
    const char* messages;
    bool needs_existing_file;
  };
  const Case cases[] = {
      {{"-o", "x.bin", "-l", "x.bin"}, "Error: 'x.bin' is both the output and the listing file\n",
       false},
      {{"-o", "x.bin", "-l", "./x.bin"}, "Error: 'x.bin' is both the output and the listing file\n",
       false},
      {{"-l", "./x.bin", "-o", "x.bin"}, "Error: 'x.bin' is both the output and the listing file\n",
       false},
      {{"-o", "sub/../x.bin", "-l", "x.bin"},
       "Error: 'sub/../x.bin' is both the output and the listing file\n", false},
      {{"-o", "x.bin", "-l", "hard.bin"},
       "Error: 'x.bin' is both the output and the listing file\n", true},
      {{"-o", "soft.bin", "-l", "x.bin"},
       "Error: 'soft.bin' is both the output and the listing file\n", true},
  };
  for (bool existing : {false, true}) {
    if (existing) {
      write_file("x.bin", "old");
      std::filesystem::create_hard_link("x.bin", "hard.bin");
      std::filesystem::create_symlink("x.bin", "soft.bin");
    }
    for (const Case& c : cases) {
      if (c.needs_existing_file && !existing) continue;
      SCOPED_TRACE(c.messages);
      SCOPED_TRACE(existing ? "x.bin exists" : "x.bin does not exist");
      std::vector<std::string> args = {"a.asm"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      RunResult result = run(args);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.messages, c.messages);
      EXPECT_EQ(read_file("a.asm"), "DB 1\n");
      EXPECT_EQ(exists("x.bin"), existing);
      if (existing) {
        EXPECT_EQ(read_file("x.bin"), "old");
      }
    }
  }
}

TEST_F(HazardTest, FailedRunsRemoveOnlyRegularFiles) {
  if (!is_character_device("/dev/null")) GTEST_SKIP() << "/dev/null is not available";
  std::filesystem::create_symlink("/dev/null", "null.bin");
  std::filesystem::create_symlink("/dev/null", "null.lst");
  struct Source {
    const char* text;
    const char* messages;
  };
  const Source sources[] = {
      {"DB 5/0\n", "Error: division by zero at line 1\n"},
      {"X: EQU X+1\n", "Aborted: Couldn't stabilize moving label\n"},
  };
  const std::vector<std::string> outputs[] = {
      {"-o", "null.bin", "-l", "a.lst"},
      {"-o", "a.bin", "-l", "null.lst"},
  };
  for (const Source& source : sources) {
    write_file("a.asm", source.text);
    for (const std::vector<std::string>& output : outputs) {
      SCOPED_TRACE(source.text + output[1]);
      std::vector<std::string> args = {"a.asm"};
      args.insert(args.end(), output.begin(), output.end());
      RunResult result = run(args);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.messages, source.messages);
      EXPECT_TRUE(is_symlink("null.bin"));
      EXPECT_TRUE(is_symlink("null.lst"));
      EXPECT_FALSE(exists("a.bin"));
      EXPECT_FALSE(exists("a.lst"));
    }
  }
  EXPECT_TRUE(is_character_device("/dev/null"));
}

TEST_F(HazardTest, SelfInclusionStopsAtTheNestingBound) {
  write_file("self.asm", "DB 1,\n%INCLUDE \"self.asm\"\n");
  RunResult result = run({"self.asm", "-o", "a.bin"});
  std::string expected;
  for (int level = 1; level <= 64; ++level) expected += "Error: bad expression at line 1\n";
  expected += "Error: cannot open 'self.asm' for input\n";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.messages, expected);
  EXPECT_FALSE(exists("a.bin"));
}

TEST_F(HazardTest, IncludeNestingOfSixtyFourFiles) {
  // n0.asm, the input, includes n1.asm, and so on: 64 files open at once.
  for (int level = 0; level < 64; ++level) {
    std::string text = "DB " + std::to_string(level) + "\n";
    if (level < 63) text += "%INCLUDE \"n" + std::to_string(level + 1) + ".asm\"\n";
    write_file("n" + std::to_string(level) + ".asm", text);
  }
  RunResult result = run({"n0.asm", "-o", "a.bin"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.messages, "");
  std::string bytes;
  for (int level = 0; level < 64; ++level) bytes += static_cast<char>(level);
  EXPECT_EQ(read_file("a.bin"), bytes);

  write_file("n63.asm", "DB 63\n%INCLUDE \"n64.asm\"\n");
  write_file("n64.asm", "DB 64\n");
  result = run({"n0.asm", "-o", "b.bin"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.messages, "Error: cannot open 'n64.asm' for input\n");
  EXPECT_FALSE(exists("b.bin"));
}

TEST_F(HazardTest, IncludesOneAfterAnotherAreNotNested) {
  std::string source;
  for (int count = 0; count < 100; ++count) source += "%INCLUDE \"one.asm\"\n";
  write_file("one.asm", "DB 1\n");
  Assembled result = assemble(source);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.messages, "");
  EXPECT_EQ(result.bytes, std::string(100, '\x01'));
}

TEST_F(HazardTest, RemainderOfMostNegativeByMinusOne) {
  struct Case {
    std::vector<std::string> args;
    const char* source;
    const char* bytes;
  };
  const Case cases[] = {
      {{}, "DW -32768 % -1\n", "00 00"},
      {{}, "DW 0x8000 % 0xFFFF, 5 % -1\n", "00 00 00 00"},
      {{}, "DW -32768 / -1\n", "00 00"},
      {{}, "DW -7 % 2, 7 % -2\n", "FF FF 01 00"},
      {{"-dX=-32768%-1"}, "DW X\n", "00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Assembled result = assemble(c.source, c.args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.messages, "");
    EXPECT_EQ(hex_bytes(result.bytes), c.bytes);
  }
}

TEST_F(HazardTest, NamesLongerThan255CharactersStayWhole) {
  // A local label joined to a long global label makes a name no line can hold.
  const std::string global(200, 'G');
  const std::string local = "." + std::string(99, 'L');
  const std::string full = global + local;
  const std::string option_name(300, 'N');

  Assembled listed = assemble("DB 9\n" + global + ":\n" + local + ": DB 1\nDW " + local + "\n",
                              {"-d" + std::string(300, 'n') + "=5"}, true);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.messages, "");
  EXPECT_EQ(hex_bytes(listed.bytes), "09 01 01 00");
  const std::string table = "LABEL                VALUE/ADDRESS\n\n" + global + " 0001\n" + full +
                            " 0001\n" + option_name + " 0005\n";
  ASSERT_GE(listed.listing.size(), table.size());
  EXPECT_EQ(listed.listing.substr(listed.listing.size() - table.size()), table);

  Assembled redefined = assemble(global + ":\n" + local + ":\n" + local + ":\n");
  EXPECT_EQ(redefined.status, 1);
  EXPECT_EQ(redefined.messages, "Error: Redefined label '" + full + "' at line 3\n");
}

}  // namespace
