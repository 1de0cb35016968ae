// Files held in memory. Names are exact keys: no directories, no links, no
// normalisation; every file is a regular file.
#include <algorithm>
#include <functional>

#include "core/files.h"
#include "kestrel/kestrel.h"

namespace kestrel {
namespace {

// Bytes held apart under a serial of their own until the commit puts them
// under the name, replacing the file there as a rename does: files open on
// the old bytes go on reading them. A run that fails discards its outputs,
// so their bytes are shared only once committed.
class MemoryOutput final : public OutputFile {
 public:
  using Commit = std::function<void(const std::string& name, std::uint64_t serial, std::shared_ptr<std::string> bytes)>;
  MemoryOutput(std::string name, std::uint64_t serial, std::uint64_t replaced_serial, Commit commit)
      : name_(std::move(name)), serial_(serial), replaced_serial_(replaced_serial), commit_(std::move(commit)) {}

  bool write(const char* data, std::size_t size) override {
    bytes_.append(data, size);
    return true;
  }
  bool restart() override {
    bytes_.clear();
    return true;
  }
  bool reaches(const FileIdentity& file) const override {
    return file.leaf.empty() && file.device == 0 && (file.inode == serial_ || file.inode == replaced_serial_);
  }
  bool commit() override {
    commit_(name_, serial_, std::make_shared<std::string>(std::move(bytes_)));
    return true;
  }

 private:
  std::string name_;
  std::uint64_t serial_;
  std::uint64_t replaced_serial_;  // 0 when the name holds no file
  Commit commit_;  // holds only the file system, within std::function's own room
  std::string bytes_;
};

// The file of that name among the files, null when there is none. The
// newest are looked at first: a run asks most for its source and its outputs.
template <typename Files>
auto* entry_in(Files& files, std::string_view name) {
  auto found = std::find_if(files.rbegin(), files.rend(), [&](const auto& file) { return file.name == name; });
  return found == files.rend() ? nullptr : &*found;
}

}  // namespace

MemoryFiles::Entry* MemoryFiles::entry(std::string_view name) { return entry_in(files_, name); }
const MemoryFiles::Entry* MemoryFiles::entry(std::string_view name) const { return entry_in(files_, name); }

void MemoryFiles::set(std::string name, std::string contents) {
  if (Entry* file = entry(name)) {
    *file->bytes = std::move(contents);
    return;
  }
  files_.push_back({std::move(name), next_serial_++, std::make_shared<std::string>(std::move(contents))});
}

const std::string* MemoryFiles::find(const std::string& name) const {
  const Entry* file = entry(name);
  return file == nullptr ? nullptr : file->bytes.get();
}

std::unique_ptr<InputFile> MemoryFiles::open_input(const std::string& name) {
  const Entry* file = entry(name);
  if (file == nullptr) return nullptr;
  return std::make_unique<BytesInput>(file->bytes, FileIdentity{0, file->serial, {}}, true);
}

// The output must not outlive the file system it commits into.
std::unique_ptr<OutputFile> MemoryFiles::create_output(const std::string& name) {
  const Entry* file = entry(name);
  const std::uint64_t replaced = file == nullptr ? 0 : file->serial;
  return std::make_unique<MemoryOutput>(
      name, next_serial_++, replaced,
      [this](const std::string& name, std::uint64_t serial, std::shared_ptr<std::string> bytes) {
        if (Entry* file = entry(name)) {
          file->serial = serial;
          file->bytes = std::move(bytes);
        } else {
          files_.push_back({name, serial, std::move(bytes)});
        }
      });
}

void MemoryFiles::remove_output(const std::string& name) {
  std::erase_if(files_, [&](const Entry& file) { return file.name == name; });
}

bool MemoryFiles::identify(const std::string& name, FileIdentity& identity) {
  const Entry* file = entry(name);
  identity = file == nullptr ? FileIdentity{0, 0, name} : FileIdentity{0, file->serial, {}};
  return true;
}

}  // namespace kestrel
