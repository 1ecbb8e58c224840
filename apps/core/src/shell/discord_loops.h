#pragma once

// The two Discord worker threads that call the Controller: the phone remote
// ("tulmo-discord-remote") and the rich presence ("tulmo-discord"). Both are
// started once, detached, and end by themselves when they see the quit flag.
// Their waits run on an injectable clock and sleeper, so that tests drive the
// long rhythms (seconds to an hour) on a virtual clock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/quit_flag.h"

#include "cloud/request.h"
#include "controller/controller_slot.h"

namespace tulmo::core {

struct DiscordLoopDeps {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    // 64 random bits (the phone remote's "__random__").
    std::function<std::uint64_t()> random;
    // A request to the web service (cloud_request).
    std::function<cloud::CloudResult<base::Json>(cloud::CloudSession&, std::string_view method,
                                                 std::string_view path,
                                                 const std::optional<base::Json>& body)>
        request;
};
// The steady clock, real sleeps, the system's random source mixed with the
// time, and cloud_request.
DiscordLoopDeps real_discord_loop_deps();

// The SipHash-1-3 digest (both keys zero) of a names list: its count as a
// 64-bit little-endian value, then each name's bytes and one 0xFF byte.
std::uint64_t names_digest(const std::vector<std::string>& names);

// The phone remote: polls GET /v1/cloud/remote while `discord_remote` is on
// and plays, stops or reports each request; keeps the service's names list
// current; clears the remote on the service when switched off. Returns when
// `quit` is seen in a wait.
void discord_remote_loop(const base::QuitFlag& quit, const ControllerHandle& state,
                         const DiscordLoopDeps& deps);
// Starts "tulmo-discord-remote" detached; the thread error when the system
// refuses it.
base::Status spawn_discord_remote(ControllerHandle state, base::QuitFlag quit);

struct PresenceDeps {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    // The Discord application id; none: no presence in this build.
    std::function<std::optional<std::string>()> client_id;
    std::chrono::milliseconds read_limit{3000};
};
// The steady clock, real sleeps, the build's id and read limit.
PresenceDeps real_presence_deps();

// The rich presence: every 500 ms a snapshot of the Controller; connects to
// the Discord client when needed (at most every 15 s), shows a changed
// activity within about 5 s (at most one request per 5 s) and refreshes an
// unchanged one every 30 s. Writes the process-wide presence state. Clears
// the activity when switched off and when `quit` is seen.
void discord_presence_loop(const base::QuitFlag& quit, const ControllerHandle& state,
                           const PresenceDeps& deps);
// Starts "tulmo-discord" detached; a thread the system refuses is fatal
// ("discord presence iş parçacığı").
void spawn_discord_presence(ControllerHandle state, base::QuitFlag quit);

}  // namespace tulmo::core
