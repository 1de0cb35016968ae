// Files held in memory. Names are exact keys: no directories, no links, no
// normalisation; every file is a regular file.
#include <algorithm>
#include <cstring>
#include <functional>

#include "core/files.h"
#include "kestrel/kestrel.h"

namespace kestrel {
namespace {

// Bytes held apart under a serial of their own until the commit puts them
// under the name, replacing the file there as a rename does: files open on
// the old bytes go on reading them.
class MemoryOutput final : public OutputFile {
 public:
  using Commit = std::function<void(std::uint64_t serial, std::shared_ptr<std::string> bytes)>;
  MemoryOutput(std::uint64_t serial, std::uint64_t replaced_serial, Commit commit)
      : serial_(serial), replaced_serial_(replaced_serial), commit_(std::move(commit)) {}

  bool write(const char* data, std::size_t size) override {
    bytes_->append(data, size);
    return true;
  }
  bool restart() override {
    bytes_->clear();
    return true;
  }
  bool reaches(const FileIdentity& file) const override {
    return file.leaf.empty() && file.device == 0 && (file.inode == serial_ || file.inode == replaced_serial_);
  }
  bool commit() override {
    commit_(serial_, std::move(bytes_));
    return true;
  }

 private:
  std::uint64_t serial_;
  std::uint64_t replaced_serial_;  // 0 when the name holds no file
  Commit commit_;
  std::shared_ptr<std::string> bytes_ = std::make_shared<std::string>();
};

}  // namespace

void MemoryFiles::set(std::string name, std::string contents) {
  auto found = files_.find(name);
  if (found != files_.end()) {
    *found->second.bytes = std::move(contents);
    return;
  }
  files_.emplace(std::move(name), Entry{next_serial_++, std::make_shared<std::string>(std::move(contents))});
}

const std::string* MemoryFiles::find(const std::string& name) const {
  auto found = files_.find(name);
  return found == files_.end() ? nullptr : found->second.bytes.get();
}

std::unique_ptr<InputFile> MemoryFiles::open_input(const std::string& name) {
  auto found = files_.find(name);
  if (found == files_.end()) return nullptr;
  return std::make_unique<BytesInput>(found->second.bytes, FileIdentity{0, found->second.serial, {}}, true);
}

// The output must not outlive the file system it commits into.
std::unique_ptr<OutputFile> MemoryFiles::create_output(const std::string& name) {
  auto found = files_.find(name);
  const std::uint64_t replaced = found == files_.end() ? 0 : found->second.serial;
  return std::make_unique<MemoryOutput>(next_serial_++, replaced,
                                        [this, name](std::uint64_t serial, std::shared_ptr<std::string> bytes) {
                                          files_.insert_or_assign(name, Entry{serial, std::move(bytes)});
                                        });
}

void MemoryFiles::remove_output(const std::string& name) { files_.erase(name); }

bool MemoryFiles::identify(const std::string& name, FileIdentity& identity) {
  auto found = files_.find(name);
  identity = found == files_.end() ? FileIdentity{0, 0, name} : FileIdentity{0, found->second.serial, {}};
  return true;
}

}  // namespace kestrel
