// A Context whose messages go into a standard stream. Kept apart so that the
// executable, which writes to a descriptor, links no stream machinery.
#include <ostream>

#include "core/context.h"

namespace {

class StreamSink final : public MessageSink {
 public:
  explicit StreamSink(std::ostream& stream) : stream_(stream) {}
  void write(std::string_view text) override { stream_ << text; }

 private:
  std::ostream& stream_;
};

}  // namespace

Context::Context(std::ostream& stream)
    : stream_sink_(std::make_unique<StreamSink>(stream)),
      own_files_(std::make_unique<kestrel::MemoryFiles>()),
      messages(*stream_sink_),
      files(*own_files_) {}
