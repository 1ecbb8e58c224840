/*
 * Keeps the user's Discord presence in step with the Controller from one background thread. Each
 * 500 ms pass copies a snapshot under the Controller lock, then connects, compares and sends
 * without it, so a slow client does not hold up the Controller. `pipe` is the open connection and
 * `sent` what was last shown; an unchanged snapshot is sent again only at the refresh. Clock,
 * sleep, client id and read limit come in through PresenceDeps, which lets the loop run on a
 * virtual clock.
 */
#include <thread>
#include <utility>

#include "base/log.h"

#include "cloud/discord_ipc.h"
#include "controller/controller.h"
#include "controller/voices.h"
#include "shell/discord_loops.h"
#include "threads/worker_threads.h"

namespace tulmo::core {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kTick = 500ms;
constexpr auto kReconnectEvery = 15s;
constexpr auto kMinGap = 5s;
constexpr auto kRefreshEvery = 30s;

bool same(const PresenceSnapshot& a, const PresenceSnapshot& b) {
    return a.last_sound_name == b.last_sound_name && a.sound_count == b.sound_count &&
           a.hotkey_count == b.hotkey_count && a.presence_enabled == b.presence_enabled &&
           a.audible == b.audible;
}

std::int64_t whole_seconds(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

}  // namespace

PresenceDeps real_presence_deps() {
    return PresenceDeps{
        [] { return Clock::now(); },
        [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
        [] { return cloud::discord_client_id(); },
        cloud::discord_read_limit(),
    };
}

void discord_presence_loop(const base::QuitFlag& quit, const ControllerHandle& state,
                           const PresenceDeps& deps) {
    const std::int64_t start_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
    std::optional<cloud::DiscordConnection> pipe;
    std::optional<PresenceSnapshot> sent;
    // Backdated by the minimum gap so that the first activity can go out on the connecting tick,
    // 0.5 s after the start.
    Clock::time_point sent_at = deps.now() - kMinGap;
    Clock::time_point next_connect_at = deps.now();
    bool announce = true;
    bool told_no_id = false;
    // For an orderly end: the presence is cleared before the connection closes. A failed send
    // drops the pipe directly instead.
    const auto close_pipe = [&] {
        if (!pipe) return;
        cloud::clear_presence(*pipe);
        pipe.reset();
    };
    for (;;) {
        if (quit.is_set()) {
            close_pipe();
            return;
        }
        deps.sleep(kTick);
        PresenceSnapshot snap;
        {
            ControllerGuard c = lock_controller(state);
            snap = presence_snapshot(c);
        }
        const auto now = deps.now();
        if (!snap.presence_enabled) {
            close_pipe();
            sent.reset();
            cloud::set_presence_state(DiscordPresenceState::Off);
            continue;
        }
        if (!pipe) {
            const auto id = deps.client_id();
            if (!id) {
                if (!told_no_id) {
                    base::log_line(
                        "discord: bu derlemede Discord uygulama kimliği yok; durum gösterilmiyor");
                    told_no_id = true;
                }
                cloud::set_presence_state(DiscordPresenceState::Off);
                continue;
            }
            if (now < next_connect_at) continue;
            // Counted from the attempt, whether it succeeds or not. Connected at 0.5 s, switched
            // off at 5 s and on at 6 s, the loop connects again at 15.5 s.
            next_connect_at = now + kReconnectEvery;
            pipe = cloud::connect_discord_ipc(*id, deps.read_limit);
            if (!pipe) {
                cloud::set_presence_state(DiscordPresenceState::NoDiscord);
                continue;
            }
            announce = true;
            cloud::set_presence_state(DiscordPresenceState::Connected);
            base::log_line("discord: presence bağlandı");
            // A new connection has shown nothing yet, so even an unchanged snapshot must be sent.
            sent.reset();
        } else if (sent && same(snap, *sent) &&
                   whole_seconds(now - sent_at) < whole_seconds(kRefreshEvery)) {
            continue;
        }
        // Applies across connections too, since sent_at outlives the pipe. Changes within the gap
        // are not queued: a later pass sends the snapshot of that moment.
        if (whole_seconds(now - sent_at) < whole_seconds(kMinGap)) continue;
        const cloud::PresenceView view{snap.last_sound_name, snap.sound_count, snap.hotkey_count,
                                       snap.audible};
        auto result =
            cloud::send_presence(*pipe, cloud::build_presence_activity(view, start_ms), announce);
        if (result) {
            sent = snap;
            sent_at = deps.now();
            cloud::set_presence_state(DiscordPresenceState::Showing);
        } else {
            base::logf("discord: presence düştü ({}), yeniden bağlanılacak", result.error().text());
            pipe.reset();
            cloud::set_presence_state(DiscordPresenceState::NoDiscord);
            // Replaces the time set at connecting: a failure at 45.5 s puts the next attempt at
            // 60.5 s.
            next_connect_at = deps.now() + kReconnectEvery;
        }
    }
}

void spawn_discord_presence(ControllerHandle state, base::QuitFlag quit) {
    // The thread owns its handle and flag, because the caller returns while it runs.
    start_thread_or_die(nullptr, "tulmo-discord", "discord presence iş parçacığı",
                        [state = std::move(state), quit = std::move(quit)] {
                            discord_presence_loop(quit, state, real_presence_deps());
                        });
}

}  // namespace tulmo::core
