// A file system for tests that forwards to another and lets the test watch
// and steer what a run does with its files: how often each input is opened
// (once per pass), what each output received in its last pass (also in a
// run that fails, whose outputs never reach their names), and a hook that
// acts just before an open, to change the files between passes or to fail.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kestrel/kestrel.h"

class SpyFiles final : public kestrel::FileSystem {
 public:
  explicit SpyFiles(kestrel::FileSystem& real) : real_(real) {}

  // Called with the name and how many times it was opened before, just
  // before the open is forwarded; may change the files, or throw.
  std::function<void(const std::string& name, int earlier_opens)> before_open_input;
  std::function<void(const std::string& name)> before_create_output;

  int opens(const std::string& name) const;
  // The bytes an output received since it was last started afresh.
  const std::string& written(const std::string& name) const;

  std::unique_ptr<kestrel::InputFile> open_input(const std::string& name) override;
  std::unique_ptr<kestrel::OutputFile> create_output(const std::string& name) override;
  void remove_output(const std::string& name) override { real_.remove_output(name); }
  bool identify(const std::string& name, kestrel::FileIdentity& identity) override {
    return real_.identify(name, identity);
  }

 private:
  kestrel::FileSystem& real_;
  std::map<std::string, int> opens_;
  std::map<std::string, std::shared_ptr<std::string>> written_;
};
