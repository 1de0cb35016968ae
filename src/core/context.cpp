#include "core/context.h"

#include <new>

#include "core/diagnostics.h"

LabelTable::Insertion define_label(Context& ctx, const LabelKey& key, std::uint16_t value) {
  try {
    return ctx.labels.insert(key, value);
  } catch (const std::bad_alloc&) {
    message(ctx, "Out of memory for label\n");
    ctx.abandon_pass = true;
    return {nullptr, false};
  }
}
