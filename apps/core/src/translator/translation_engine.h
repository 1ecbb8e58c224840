#pragma once

// The translator engine: one llama-server child on 127.0.0.1, started
// lazily, kept warm between turns and stopped when idle, switched off,
// uninstalled or when its model is removed.
//
// One process-wide engine lock serialises the start with its readiness wait,
// the priming and every completion. Lock order: the Controller lock is never
// held while waiting for it (the status only tries it, a switch-off hands the
// stop to a thread); the engine lock comes before the current-model lock.
// Nothing here runs on an audio thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/loopback_owner.h"

#include "protocol/results_speech.h"
#include "settings/enums.h"

namespace tulmo::core {

using EngineClock = std::function<std::chrono::steady_clock::time_point()>;

// The engine's limits and seams. The defaults are production's (with the test
// overrides "translator_ready_ms", "translator_idle_ms" and "llama_port"
// applied); unit tests change them before the engine runs.
struct EngineTuning {
    std::chrono::milliseconds ready_wait{90'000};
    std::chrono::nanoseconds idle_limit{std::chrono::seconds(180)};
    std::optional<std::uint16_t> port;  // a fixed port instead of a free one
    EngineClock clock;                  // the monotonic clock of `last_used`
    std::function<platform::ListenerOwner(std::uint16_t port, std::int32_t pid)> listener_owner;
};
EngineTuning& translator_engine_tuning();

// Makes sure a server for `mode` runs the current model (the base model when
// that is not installed) and has the prompt head of (source, target) cached.
// A graphics-card start that does not become ready is retried once on the
// processor.
base::Status ensure_translator_engine(TranslatorTier mode, std::string_view source,
                                      std::string_view target);

// The translation of `text` from `source` to `target`, cleaned.
base::Result<std::string> translate_text(TranslatorTier mode, std::string_view text,
                                         std::string_view source, std::string_view target);

// One completion of a whole prompt on the running engine; "çeviri motoru
// kapalı" when it was stopped since `ensure_translator_engine`.
base::Result<std::string> engine_completion(std::string_view prompt, std::uint32_t tokens);

// Drops the engine (waits for the lock, also a broken one).
void stop_translator_engine();
// The maintenance tick's stop: only when the lock is free and the engine has
// been unused for more than the idle limit.
void stop_idle_translator();

// Off, starting or warm, without waiting for the lock.
TranslatorEngine translator_engine_state();
// The model the running engine was started with (waits for the lock).
std::optional<std::filesystem::path> translator_engine_model();
// The running server's process id (waits for the lock); for checks.
std::optional<std::int32_t> translator_engine_pid();

// Whether a graphics-card start ever fell back to the processor (never
// cleared), for the doctor.
bool translator_gpu_failed();

}  // namespace tulmo::core
