#include "core/context.h"

#include <new>

#include "core/diagnostics.h"

LabelNode* define_label(Context& ctx, std::string_view prefix, std::string_view name, std::uint16_t value) {
  try {
    return ctx.labels.add(prefix, name, value);
  } catch (const std::bad_alloc&) {
    message(ctx, "Out of memory for label\n");
    ctx.abandon_pass = true;
    return nullptr;
  }
}
