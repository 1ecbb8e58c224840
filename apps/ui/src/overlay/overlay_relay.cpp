/*
 * Keeps the overlay fed with the core's events, reconnecting for as long as it runs. Each event
 * passes through hand_on, first to the optional observer in the context and then to
 * handle_overlay_event, and a pause follows each round, whether the connection failed or ended.
 */
#include "overlay/overlay_relay.h"

#include <chrono>
#include <thread>

#include "base/thread.h"

#include "core_client.h"
#include "relay.h"

namespace tulmo::ui {

namespace {

constexpr auto kRetryDelay = std::chrono::seconds(1);
constexpr auto kStopCheck = std::chrono::milliseconds(50);

// Sleeps in 50 ms slices, so a set stop flag cuts the 1 s pause short.
void wait_retry(const std::atomic<bool>& stop) {
    const auto until = std::chrono::steady_clock::now() + kRetryDelay;
    while (!stop.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(kStopCheck);
    }
}

void hand_on(OverlayContext& ctx, const base::Json& event) {
    if (ctx.relayed) ctx.relayed(event);
    handle_overlay_event(ctx, event);
}

}  // namespace

void run_overlay_relay(OverlayContext& ctx, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        if (auto fd = connect_core_pipe()) {
            bool handled = false;
            (void)relay_connection(
                fd->get(),
                [&](base::Json event) {
                    handled = true;
                    hand_on(ctx, event);
                },
                kOverlayReadChunk);
            // A connection that never carried a line was no core to lose.
            if (handled) hand_on(ctx, base::Json{{"type", "disconnected"}});
        }
        wait_retry(stop);
    }
}

base::Status start_overlay_relay(OverlayContext& ctx) {
    // Static because the detached thread keeps a reference to it after this function returns; ctx
    // must outlive the thread for the same reason.
    static const std::atomic<bool> never{false};
    return base::Thread::spawn_detached("tulmo-overlay-events",
                                        [&ctx] { run_overlay_relay(ctx, never); });
}

}  // namespace tulmo::ui
