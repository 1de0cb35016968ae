#include "core/context.h"

#include <new>

#include "core/diagnostics.h"

LabelNode* define_label(Context& ctx, const LabelKey& name, std::uint16_t value) {
  try {
    return ctx.labels.add(name, value);
  } catch (const std::bad_alloc&) {
    message(ctx, "Out of memory for label\n");
    ctx.abandon_pass = true;
    return nullptr;
  }
}
