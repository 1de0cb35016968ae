// The files of the file layer, on disk and in memory alike: what is
// written reaches its name only when committed, and is discarded otherwise;
// only a file in memory is handed whole. On disk also the temporary itself: its mode, where it lies, and its
// removal by a signal handler.
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/kestrel.h"
#include "support.h"

namespace {

std::string read_all(kestrel::FileSystem& files, const std::string& name, std::size_t block_size = 256) {
  std::unique_ptr<kestrel::InputFile> input = files.open_input(name);
  if (input == nullptr) return "<none>";
  std::string text;
  std::vector<unsigned char> block(block_size);
  while (std::size_t got = input->read(block.data(), block.size())) text.append(reinterpret_cast<char*>(block.data()), got);
  return text;
}

bool write(kestrel::OutputFile& output, const std::string& text) { return output.write(text.data(), text.size()); }

kestrel::FileIdentity identity_of_input(kestrel::FileSystem& files, const std::string& name) {
  kestrel::FileIdentity identity;
  bool is_regular = false;
  std::unique_ptr<kestrel::InputFile> input = files.open_input(name);
  if (input != nullptr) input->identity(identity, is_regular);
  return identity;
}

// Both file systems, each with "old.bin" holding "old", "other.bin", and no
// "new.bin".
struct Subject {
  const char* name;
  bool on_disk;
};

const Subject subjects[] = {{"disk", true}, {"memory", false}};

class OutputFileTest : public TempDirTest {
 protected:
  std::unique_ptr<kestrel::FileSystem> make(const Subject& subject) const {
    if (!subject.on_disk) {
      auto files = std::make_unique<kestrel::MemoryFiles>();
      files->set("old.bin", "old");
      files->set("other.bin", "other");
      return files;
    }
    std::filesystem::remove("new.bin");
    write_file("old.bin", "old");
    write_file("other.bin", "other");
    return std::make_unique<kestrel::DiskFiles>();
  }
};

TEST_F(OutputFileTest, WhatIsWrittenReachesTheNameOnlyWhenCommitted) {
  for (const Subject& subject : subjects) {
    SCOPED_TRACE(subject.name);
    std::unique_ptr<kestrel::FileSystem> files = make(subject);
    std::unique_ptr<kestrel::OutputFile> output = files->create_output("old.bin");
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(write(*output, "stale"));
    EXPECT_TRUE(output->restart());
    EXPECT_TRUE(write(*output, "new"));
    EXPECT_EQ(read_all(*files, "old.bin"), "old");
    EXPECT_TRUE(output->commit());
    EXPECT_EQ(read_all(*files, "old.bin"), "new");

    std::unique_ptr<kestrel::OutputFile> created = files->create_output("new.bin");
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(write(*created, "created"));
    EXPECT_EQ(read_all(*files, "new.bin"), "<none>");
    EXPECT_TRUE(created->commit());
    EXPECT_EQ(read_all(*files, "new.bin"), "created");
  }
}

TEST_F(OutputFileTest, AnOutputNotCommittedIsDiscarded) {
  for (const Subject& subject : subjects) {
    SCOPED_TRACE(subject.name);
    std::unique_ptr<kestrel::FileSystem> files = make(subject);
    const std::set<std::string> before = directory_names(".");
    for (const char* name : {"old.bin", "new.bin"}) {
      std::unique_ptr<kestrel::OutputFile> output = files->create_output(name);
      ASSERT_NE(output, nullptr);
      EXPECT_TRUE(write(*output, "discarded"));
    }
    EXPECT_EQ(read_all(*files, "old.bin"), "old");
    EXPECT_EQ(read_all(*files, "new.bin"), "<none>");
    EXPECT_EQ(directory_names("."), before);  // no temporary left on disk
  }
}

TEST_F(OutputFileTest, AnOutputReachesTheFileItReplacesAndNoOther) {
  for (const Subject& subject : subjects) {
    SCOPED_TRACE(subject.name);
    std::unique_ptr<kestrel::FileSystem> files = make(subject);
    std::unique_ptr<kestrel::OutputFile> output = files->create_output("old.bin");
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->reaches(identity_of_input(*files, "old.bin")));
    EXPECT_FALSE(output->reaches(identity_of_input(*files, "other.bin")));
    kestrel::FileIdentity new_name;
    ASSERT_TRUE(files->identify("new.bin", new_name));
    EXPECT_FALSE(output->reaches(new_name));
  }
}

// A file in memory hands its bytes where they lie, and committing an output
// over its name leaves an open file's view as it was; a file on disk is only
// read in blocks, so that memory does not grow with it.
TEST_F(OutputFileTest, OnlyAnInputInMemoryHandsItsWholeContents) {
  for (const Subject& subject : subjects) {
    SCOPED_TRACE(subject.name);
    std::unique_ptr<kestrel::FileSystem> files = make(subject);
    std::unique_ptr<kestrel::InputFile> input = files->open_input("old.bin");
    ASSERT_NE(input, nullptr);
    const std::optional<std::string_view> contents = input->contents();
    if (subject.on_disk) {
      EXPECT_FALSE(contents.has_value());
      continue;
    }
    ASSERT_TRUE(contents.has_value());
    EXPECT_EQ(*contents, "old");
    std::unique_ptr<kestrel::OutputFile> output = files->create_output("old.bin");
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(write(*output, "replaced"));
    EXPECT_TRUE(output->commit());
    EXPECT_EQ(*contents, "old");
    EXPECT_EQ(read_all(*files, "old.bin"), "replaced");
  }
}

class DiskInputTest : public TempDirTest {};

// A file is read to its end in blocks of any size: its last block comes
// short, or exactly full; a file of the kernel's own gives a page a read
// and says it holds nothing.
TEST_F(DiskInputTest, IsReadWholeInBlocksOfAnySize) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>('a' + i % 26);
  write_file("text.bin", text);
  kestrel::DiskFiles files;
  for (std::size_t block_size : {1, 7, 256, 1000, 1024}) {
    EXPECT_EQ(read_all(files, "text.bin", block_size), text) << "blocks of " << block_size;
  }
  if (!std::filesystem::exists("/proc/self/smaps")) GTEST_SKIP() << "no /proc/self/smaps to read";
  EXPECT_GT(read_all(files, "/proc/self/smaps", 1 << 16).size(), 4096u);
}

class DiskOutputTest : public TempDirTest {};

TEST_F(DiskOutputTest, TemporaryIsCreatedWithTheModeTheUmaskAllows) {
  for (const mode_t mask : {022, 077, 027}) {
    SCOPED_TRACE(mask);
    kestrel::DiskFiles files;
    const mode_t previous = ::umask(mask);
    std::unique_ptr<kestrel::OutputFile> output = files.create_output("a.bin");
    ::umask(previous);
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(output->commit());
    struct stat info;
    ASSERT_EQ(::stat("a.bin", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  }
}

TEST_F(DiskOutputTest, TemporaryLiesBesideTheTargetOfALinkAndIsReached) {
  std::filesystem::create_directory("sub");
  write_file("sub/real.bin", "old");
  std::filesystem::create_symlink("sub/real.bin", "link.bin");
  const std::set<std::string> before = directory_names("sub");
  kestrel::DiskFiles files;
  std::unique_ptr<kestrel::OutputFile> output = files.create_output("link.bin");
  ASSERT_NE(output, nullptr);
  std::set<std::string> added = directory_names("sub");
  for (const std::string& name : before) added.erase(name);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_TRUE(output->reaches(identity_of_input(files, "sub/" + *added.begin())));
  EXPECT_TRUE(write(*output, "new"));
  ASSERT_TRUE(output->commit());
  EXPECT_EQ(directory_names("sub"), before);
  EXPECT_TRUE(std::filesystem::is_symlink("link.bin"));
  EXPECT_EQ(read_file("sub/real.bin"), "new");
}

TEST_F(DiskOutputTest, RemovingTheTemporariesLeavesTheDirectoryAsItWas) {
  write_file("a.bin", "old");
  const std::set<std::string> before = directory_names(".");
  kestrel::DiskFiles files;
  std::unique_ptr<kestrel::OutputFile> output = files.create_output("a.bin");
  std::unique_ptr<kestrel::OutputFile> listing = files.create_output("a.lst");
  ASSERT_NE(output, nullptr);
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(directory_names(".").size(), before.size() + 2);
  files.remove_temporaries();
  EXPECT_EQ(directory_names("."), before);
  // What a handler removed can no longer be committed.
  EXPECT_FALSE(output->commit());
  EXPECT_EQ(read_file("a.bin"), "old");
}

}  // namespace
