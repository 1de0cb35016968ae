/*
 * Turns memory exhaustion while entering a label into a message and an abandoned pass.
 */
#include "core/context.h"

#include <new>

#include "core/diagnostics.h"

LabelTable::Insertion no_memory_for_label(Context& ctx) {
  message(ctx, "Out of memory for label\n");
  ctx.abandon_pass = true;
  // False also means a name already present; only the null node tells failure.
  return {nullptr, false};
}

LabelTable::Insertion define_label(Context& ctx, const LabelKey& key, std::uint16_t value) {
  try {
    return ctx.labels.insert(key, value);
  } catch (const std::bad_alloc&) {
    return no_memory_for_label(ctx);
  }
}
