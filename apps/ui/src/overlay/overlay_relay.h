#pragma once

// The overlay's event relay: main mode's subscription loop, except that it
// never starts the core, hands each event to handle_overlay_event, and makes
// a "disconnected" after a connection that carried lines.

#include <atomic>
#include <cstddef>

#include "base/error.h"

#include "overlay/overlay_windows.h"

namespace tulmo::ui {

// The relay's read size.
inline constexpr std::size_t kOverlayReadChunk = 8192;

// Connect, subscribe, relay; after an end or an error wait 1 s and begin
// again, until `stop` is set (never, in the overlay process).
void run_overlay_relay(OverlayContext& ctx, const std::atomic<bool>& stop);

// Starts thread "tulmo-overlay-events" on run_overlay_relay, detached, for
// the life of the process.
base::Status start_overlay_relay(OverlayContext& ctx);

}  // namespace tulmo::ui
