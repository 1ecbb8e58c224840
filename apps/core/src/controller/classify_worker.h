#pragma once

// The classification worker "tulmo-classify": gives every library sound a
// kind in the background, newest first, in batches of 25; downloads the two
// models when they are missing; steps aside while sounds play; pauses an hour
// after a model failure and retries a failed download an hour later.
//
// The Controller lock is held only to read the setting and list a batch, to
// ask whether anything plays, and to store a batch; never while decoding,
// downloading or running a model.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/quit_flag.h"
#include "base/thread.h"

#include "controller/controller_slot.h"
#include "speech/classify.h"
#include "store/records.h"

namespace tulmo::core {

inline constexpr std::size_t kClassifyBatch = 25;
inline constexpr int kClassifyPlayPolls = 120;

// The worker's waits in milliseconds (the test override
// "classify_waits_ms" shortens them).
struct ClassifyWaits {
    std::int64_t start = 20'000;
    std::int64_t idle = 30'000;
    std::int64_t download_check = 60'000;
    std::int64_t model_pause = 3'600'000;
    std::int64_t play_poll = 1'000;
    std::int64_t download_backoff = 3'600'000;
};
ClassifyWaits classify_waits();

// One stored answer.
struct KindResult {
    std::int64_t id = 0;
    std::string kind;  // "music", "speech", "effect", "none"
    bool sure = false;
    bool operator==(const KindResult&) const = default;
};

// What the worker works on; the shell's is the Controller's, tests give
// fakes.
struct ClassifyEnv {
    // The setting on: up to `limit` sounds needing a kind, newest first.
    // Setting off or a library error: none.
    std::function<std::vector<SoundPathRow>(std::size_t limit)> list;
    std::function<bool()> anything_playing;
    std::function<std::expected<std::optional<SoundKindResult>, ClassifyError>(
        const std::filesystem::path&)>
        classify;
    std::function<bool()> models_installed;
    // EfficientAT, then YAMNet.
    std::function<base::Status()> download;
    // Under one lock, with one "library_changed".
    std::function<void(const std::vector<KindResult>&)> store;
    std::function<bool(const std::filesystem::path&)> file_exists;
    std::function<std::chrono::system_clock::time_point()> wall_clock;
    std::function<std::chrono::steady_clock::time_point()> steady_clock;
    // One sleep of at most 250 ms.
    std::function<void(std::int64_t ms)> sleep;
};

// The worker's loop, until `quit`.
void classify_worker(const ClassifyEnv& env, const ClassifyWaits& waits,
                     const base::QuitFlag& quit);

// The environment over the shared Controller.
ClassifyEnv controller_classify_env(ControllerHandle state, base::QuitFlag quit);

// Starts "tulmo-classify" (lowest priority); fails with the system's text.
base::Result<base::Thread> spawn_classify_worker(ControllerHandle state, base::QuitFlag quit);

}  // namespace tulmo::core
