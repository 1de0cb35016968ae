// The origin of a pass: $$ and $. Each pass begins with the origin pending:
// an ORG before any label or statement settles it at its value, and the
// first label or statement at the default origin of the output format.
// While it is pending the listing shows no address; a line that settles it
// shows the settled address.
#pragma once

#include <cstdint>

#include "core/context.h"

// At the start of a pass.
inline void open_origin(Context& ctx) { ctx.origin_pending = true; }

// Settles a pending origin at `origin` ($$ and $ both); gives whether it was pending.
inline bool settle_origin_at(Context& ctx, std::uint16_t origin) {
  if (!ctx.origin_pending) return false;
  ctx.origin_pending = false;
  ctx.start_address = origin;
  ctx.address = origin;
  return true;
}

// Settles a pending origin at the default origin of the output format.
inline bool settle_origin(Context& ctx) { return settle_origin_at(ctx, ctx.default_origin); }
