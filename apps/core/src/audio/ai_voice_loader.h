#pragma once

// The AI voice thread "tulmo-ai-voice": builds conversion streams for the
// rate the microphone thread asks for and for each newly installed model,
// posts them into `AiVoiceShared`, frees the streams the microphone thread
// retired, and publishes the loaded model's voices and state.
//
// Threads: `load_ai_voice` is the thread's body and never returns; a pass
// holds at most one of the shared mutexes at a time (the microphone thread
// only try-locks them, so it never waits for this thread).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tulmo::core {

struct AiVoiceShared;

// Between two passes.
inline constexpr std::chrono::milliseconds kAiVoicePassPause{150};
// After a pass that found no readable model file.
inline constexpr std::chrono::milliseconds kAiVoiceMissingPause{2000};
// After a pass whose model did not assemble.
inline constexpr std::chrono::milliseconds kAiVoiceFailedPause{5000};

// The thread's own state between passes.
struct AiVoiceLoader {
    std::uint64_t seen_generation = 0;       // the model generation last acted on
    std::optional<std::string> model_bytes;  // the file last read, kept for other rates
    std::uint32_t built_rate = 0;            // the rate of the last stream built
};

// A loader that starts from the model generation current now.
AiVoiceLoader new_ai_voice_loader();

// One pass after the pause: frees retired streams, then builds a stream when
// the requested rate or a new model asks for one. Returns the extra pause the
// pass ends with (zero, kAiVoiceMissingPause or kAiVoiceFailedPause).
std::chrono::milliseconds ai_voice_pass(AiVoiceLoader& loader, AiVoiceShared& ai);

// The thread's body: passes every kAiVoicePassPause, for the life of the
// process.
[[noreturn]] void load_ai_voice(std::shared_ptr<AiVoiceShared> ai);

// Starts the thread at most once per process for this shared state (a
// failure to start it is not retried). Returns whether this call started it.
bool start_ai_voice_loader(const std::shared_ptr<AiVoiceShared>& ai);

}  // namespace tulmo::core
