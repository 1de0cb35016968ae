/*
 * Runs the assembler on a file store inside the returned MemoryRun, so that the files it writes
 * can be looked up beside those it was given.
 */
#include "memory_run.h"

// An empty file and an absent one both give ""; has() tells them apart.
std::string MemoryRun::file(const std::string& name) const {
  const std::string* contents = files.find(name);
  return contents != nullptr ? *contents : std::string();
}

MemoryRun run_in_memory(const std::vector<std::string>& args, const NamedFiles& files) {
  MemoryRun run;
  for (const auto& [name, contents] : files) run.files.set(name, contents);
  kestrel::StringSink messages;
  kestrel::StringSink printed;
  run.status = kestrel::run(args, run.files, messages, printed);
  run.messages = std::move(messages.text);
  run.printed = std::move(printed.text);
  return run;
}
