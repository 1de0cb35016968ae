/*
 * Opens a run's inputs from three sources in turn: bytes kept in memory, a file left open by an
 * earlier close, then the file system. A regular file is checked against the guards, and another
 * kind is read whole into memory. Handing a file back through close lets the next open of its name
 * reuse it.
 */
#include "core/input_files.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t read_block_size = 1 << 16;

// Reads to the end; false when the file holds more than `limit` bytes.
bool read_whole(InputFile& file, std::string& bytes, std::size_t limit) {
  for (;;) {
    // Asking for up to one byte past the limit tells a file of exactly `limit` bytes from a longer
    // one. The room never falls to 0, which would pass for the end: with a limit of 16777216, it
    // is 1 after 256 full blocks.
    const std::size_t room = std::min(read_block_size, limit + 1 - bytes.size());
    const std::size_t used = bytes.size();
    bytes.resize(used + room);
    const std::size_t got = file.read(reinterpret_cast<unsigned char*>(bytes.data() + used), room);
    bytes.resize(used + got);
    if (got == 0) return true;
    if (bytes.size() > limit) return false;
  }
}

}  // namespace

void InputFiles::guard(std::string name, std::optional<FileIdentity> before, const OutputBuffer* output) {
  guards_.push_back({std::move(name), std::move(before), output});
}

void InputFiles::close(const FileSystem& files, const std::string& name, std::unique_ptr<InputFile> file) {
  FileIdentity identity;
  bool is_regular = false;
  if (!file->identity(identity, is_regular) || !is_regular) return;
  auto idle = idle_.find(name);
  if (idle == idle_.end()) {
    if (idle_.size() >= files.kept_open_limit()) return;
    idle = idle_.emplace(name, nullptr).first;
  }
  if (idle->second == nullptr) idle->second = std::move(file);
}

InputFiles::Opened InputFiles::open(FileSystem& files, const std::string& name) {
  if (auto found = kept_.find(name); found != kept_.end()) {
    return {std::make_unique<BytesInput>(found->second.bytes, found->second.identity, false)};
  }
  std::unique_ptr<InputFile> file;
  if (auto idle = idle_.find(name); idle != idle_.end() && idle->second != nullptr) {
    // The entry stays with a null file, so a nested open of this name gets a file of its own.
    file = std::move(idle->second);
    if (!file->rewind()) file = nullptr;
  }
  if (file == nullptr) file = files.open_input(name);
  if (file == nullptr) return {nullptr, Refusal::cannot_open};
  FileIdentity identity;
  bool is_regular = true;
  if (!file->identity(identity, is_regular)) return {std::move(file)};
  if (is_regular) {
    for (const Guard& guard : guards_) {
      // An empty `before` equals no identity, so such a guard rests on `output` alone.
      if (guard.before == identity || (guard.output != nullptr && guard.output->reaches(identity))) {
        return {nullptr, Refusal::written_by_run, &guard.name};
      }
    }
    return {std::move(file)};
  }
  auto bytes = std::make_shared<std::string>();
  if (!read_whole(*file, *bytes, non_regular_limit)) return {nullptr, Refusal::too_long};
  kept_.emplace(name, Kept{identity, bytes});
  return {std::make_unique<BytesInput>(std::move(bytes), std::move(identity), false)};
}
