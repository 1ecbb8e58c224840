#pragma once

// The speaker's device watcher "tulmo-spk-watch": finds out, off the
// speaker's real-time loop, whether the output the speaker would open now
// (the chosen endpoint when it is there and active, else the default one)
// is still the one it has open. The answer takes a round trip to the sound
// server, which a busy server can stretch past the speaker's whole buffer;
// the loop only reads the answer, a word per opening.
//
// The watcher resolves when the backend tells of a device change (the sound
// server's events), when the speaker gives it a new opening, and every few
// seconds besides; without device events from the backend, once a second.
// It paces itself by the backend's clock, so that on the virtual clock a
// test sees it act before time moves on.
//
// Threads: the speaker thread starts, configures and stops the watcher; the
// watcher thread resolves. They share the lock-guarded configuration and
// failure, two answer words and the stop flag.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/thread.h"
#include "platform/audio/backend.h"

namespace tulmo::core {

struct SpeakerWatch {
    struct Config {
        std::optional<std::string> chosen_id;  // the setting `output_device`
        std::string open_id;                   // the endpoint the speaker has open
        std::uint64_t generation = 0;
    };

    platform::audio::Backend* backend = nullptr;
    std::shared_ptr<platform::audio::StreamEvent> wake;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::optional<Config> config;
    std::optional<base::Error> failure;     // why resolving failed for `failed`
    std::atomic<std::uint64_t> changed{0};  // the generation whose device is another one
    std::atomic<std::uint64_t> failed{0};   // the generation whose device cannot be resolved
    std::uint64_t generation = 0;           // speaker side: never 0 after the first opening
};

// Speaker thread: starts the watcher on `backend` and returns once it runs
// by the backend's clock.
base::Result<base::Thread> start_speaker_watch(std::shared_ptr<SpeakerWatch> watch,
                                               platform::audio::Backend& backend);
// Speaker thread: the device just opened (`open_id`) for the setting
// `chosen_id`; wakes the watcher. Answers the opening's generation.
std::uint64_t set_speaker_watch(SpeakerWatch& watch, std::optional<std::string> chosen_id,
                                std::string open_id);
// Speaker thread: no device open, nothing to watch.
void clear_speaker_watch(SpeakerWatch& watch);
void stop_speaker_watch(SpeakerWatch& watch);

enum class SpeakerWatchOutcome { Same, Changed, Failed };
// Speaker thread, real-time: what the watcher found for the opening. Reads
// two atomic words only.
SpeakerWatchOutcome speaker_watch_outcome(const SpeakerWatch& watch, std::uint64_t generation);
// Speaker thread, after `Failed`: the resolution's error.
base::Error speaker_watch_failure(SpeakerWatch& watch);

// One resolution of the watcher's loop (for tests).
void speaker_watch_check(SpeakerWatch& watch);

}  // namespace tulmo::core
