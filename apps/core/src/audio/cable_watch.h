#pragma once

// The safe-mode watcher "tulmo-mic-watch": once a second it asks which
// microphone `pick_mic_device` would choose now and, when that differs from
// the one the running route uses (a new default, a device plugged in or
// out), stores the configuration's generation in the change word, which
// the route checks once a second and then reopens. It also looks up the
// route's output endpoint (the cable, or the virtual microphone's sink) and
// stores the generation in the target word when that changed or went away:
// the lookup asks the sound server, which can take milliseconds the route's
// real-time loop does not have.
//
// Threads: the route thread sets and clears the configuration and stops the
// watcher; the watcher thread reads them. They share only the lock-guarded
// configuration, the change word and the stop flag. The watcher is not
// joined: it ends by itself after its stop flag is set.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"

namespace tulmo::core {

struct WatchConfig {
    std::optional<std::string> chosen_id;  // the setting's endpoint id
    std::optional<std::string> in_use_id;  // the microphone the run opened
    std::optional<std::string> target_id;  // the output endpoint the run opened
    bool cable = false;                    // the output is the cable (else the sink)
    std::uint64_t generation = 0;
};

struct MicWatch {
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable wake;
    bool woken = false;
    std::optional<WatchConfig> config;
    std::atomic<std::uint64_t> change{0};
    std::atomic<std::uint64_t> target_change{0};
    // Route side: never 0 after the first configuration, skips all-ones.
    std::uint64_t generation = 0;
};

// Starts "tulmo-mic-watch" on `watch` (detached).
base::Status start_mic_watch(std::shared_ptr<MicWatch> watch);
// A new configuration under a new generation; wakes the watcher. Answers
// the generation.
std::uint64_t set_watch_devices(MicWatch& watch, std::optional<std::string> chosen_id,
                                std::optional<std::string> in_use_id,
                                std::optional<std::string> target_id = std::nullopt,
                                bool cable = false);
// No configuration: the watcher idles.
void clear_watch_devices(MicWatch& watch);
// Whether the watcher found that another microphone should be used for
// configuration `generation`.
bool watch_changed(const MicWatch& watch, std::uint64_t generation);
// Whether the watcher found the output endpoint changed or gone for it.
bool watch_target_changed(const MicWatch& watch, std::uint64_t generation);
void stop_mic_watch(MicWatch& watch);

// One check of the watcher's loop (for tests): picks the microphone for the
// configuration and records a change.
void mic_watch_check(MicWatch& watch);

}  // namespace tulmo::core
