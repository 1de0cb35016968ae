/*
 * Wraps a real file provider so that a test can count the opens of each input, read back what was
 * written to each output, and run a hook before either call. Output bytes go to a shared copy and
 * on to the real file, whose results are returned unchanged.
 */
#include "spy_files.h"

namespace {

// Keeps a copy of what the run writes, and forwards everything.
class SpyOutput final : public kestrel::OutputFile {
 public:
  SpyOutput(std::unique_ptr<kestrel::OutputFile> real, std::shared_ptr<std::string> copy)
      : real_(std::move(real)), copy_(std::move(copy)) {}

  bool write(const char* data, std::size_t size) override {
    copy_->append(data, size);
    return real_->write(data, size);
  }
  // The copy starts over together with the file, so it holds only what was written since the last
  // restart.
  bool restart() override {
    copy_->clear();
    return real_->restart();
  }
  bool reaches(const kestrel::FileIdentity& file) const override { return real_->reaches(file); }
  bool commit() override { return real_->commit(); }

 private:
  std::unique_ptr<kestrel::OutputFile> real_;
  std::shared_ptr<std::string> copy_;
};

}  // namespace

int SpyFiles::opens(const std::string& name) const {
  auto found = opens_.find(name);
  return found == opens_.end() ? 0 : found->second;
}

const std::string& SpyFiles::written(const std::string& name) const {
  static const std::string nothing;
  auto found = written_.find(name);
  return found == written_.end() ? nothing : *found->second;
}

std::unique_ptr<kestrel::InputFile> SpyFiles::open_input(const std::string& name) {
  // The hook gets the number of earlier opens, 0 the first time. An open that fails is counted
  // too.
  int& count = opens_[name];
  if (before_open_input) before_open_input(name, count);
  ++count;
  return real_.open_input(name);
}

std::unique_ptr<kestrel::OutputFile> SpyFiles::create_output(const std::string& name) {
  if (before_create_output) before_create_output(name);
  std::unique_ptr<kestrel::OutputFile> real = real_.create_output(name);
  if (real == nullptr) return nullptr;
  // Shared ownership keeps the text readable after the output object is gone.
  auto copy = std::make_shared<std::string>();
  written_[name] = copy;
  return std::make_unique<SpyOutput>(std::move(real), std::move(copy));
}
