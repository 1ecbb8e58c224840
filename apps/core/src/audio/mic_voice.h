#pragma once

// The voice changer's shared state and the microphone thread's entry to it.
//
// `VoiceFxShared` (a member of `MicShared`) is where settings apply and the
// voice.* methods meet the audio threads: the settings snapshot with its
// generation, the meter and its request, the analysis, the state byte and the
// part shared with the AI voice thread. `VoiceRunner` belongs to the
// microphone thread: `sync_voice_chain` and `process_voice_block` run the
// voice chain on every block.
//
// Threads: `apply_ai_voice_settings`, `request_voice_meter`,
// `start_voice_analysis` and the readers run on the Controller's side and
// take the mutexes briefly; the microphone thread only try-locks them, except
// at the two rare end points of an analysis.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engine/ring.h"
#include "engine/voice/voice_analyzer.h"
#include "engine/voice/voice_chain.h"

#include "audio/mic_voice_types.h"
#include "audio/voice_keepalive.h"
#include "protocol/results_voice.h"
#include "settings/voice_settings.h"
#include "voice/ai_catalog.h"

namespace tulmo::core {

struct MicShared;

// A meter request lasts this long.
inline constexpr std::int64_t kVoiceMeterRequestMs = 5000;
// An analysis listens for this long.
inline constexpr double kVoiceAnalysisSeconds = 8.0;

// Shared with the AI voice thread.
struct AiVoiceShared {
    std::mutex retired_lock;
    std::vector<engine::VcStreamPtr> retired;  // freed by the AI voice thread
    std::mutex voices_lock;
    std::vector<AiVoiceInfo> voices;  // of the loaded model
    std::mutex posted_lock;
    engine::VcStreamPtr posted;                    // built, not yet taken by the microphone thread
    std::atomic<std::uint32_t> requested_rate{0};  // 0: no stream wanted
    std::atomic<std::uint8_t> model_state{0};      // AiModelState
    std::atomic<bool> loader_started{false};
};

struct VoiceFxShared {
    std::shared_ptr<AiVoiceShared> ai = std::make_shared<AiVoiceShared>();
    std::mutex settings_lock;
    VoiceFxSnapshot settings;
    std::atomic<std::uint64_t> settings_generation{0};
    std::mutex meter_lock;
    VoiceMeter meter;
    std::mutex meter_request_lock;
    std::optional<std::int64_t> meter_deadline_ms;  // monotonic
    std::mutex analysis_lock;
    VoiceAnalysis analysis;
    std::atomic<std::uint8_t> voice_state{0};  // VoiceChangerState
    std::atomic<bool> meter_wanted{false};
    std::atomic<bool> analysis_running{false};  // listening
    std::atomic<bool> analysis_start{false};
};

// The microphone thread's voice state.
struct VoiceRunner {
    bool applied = false;
    std::uint64_t applied_speaker = 0;
    float applied_pitch = 0.0f, applied_formant = 0.0f, applied_expressiveness = 0.0f;
    std::unique_ptr<engine::VoiceChain> chain;
    // The copy run when the output must stay untouched; 8192 samples is
    // 40 ms at 192 kHz, so ordinary blocks never grow it.
    std::vector<float> scratch;
    std::vector<engine::VcStreamPtr> retired;  // room for 4, handed to the AI thread
    std::unique_ptr<engine::VoiceAnalyzer> analyzer;
    VoiceFxSnapshot settings;
    // No generation has this value, so the first sync copies the settings.
    std::uint64_t generation = ~std::uint64_t(0);
    VoiceKeepAlive keepalive;
    engine::RingProducer<float> monitor;
    double monitor_phase = 0.0;
    float monitor_last = 0.0f;
    float own_pitch_log = 4.8283137f;  // ln 125
    std::uint32_t own_pitch_count = 0;
    float voice_f0 = 0.0f, voice_formant = 0.0f;
    // Blocks the chain (the AI voice included) took longer to run than they
    // last: each one means the output waited. Added to the meter's ai_misses.
    std::uint64_t late_blocks = 0;

    VoiceRunner();
    ~VoiceRunner();
    VoiceRunner(VoiceRunner&&) noexcept;
    VoiceRunner& operator=(VoiceRunner&&) noexcept;
};

// Derives the snapshot from validated voice settings and publishes it (the
// generation rises only when something changed). The first AI voice starts
// the AI voice thread "tulmo-ai-voice" (once per process). Returns whether
// the snapshot changed.
bool apply_ai_voice_settings(MicShared& shared, const VoiceSettings& voice);
// The snapshot a settings record gives.
VoiceFxSnapshot voice_fx_snapshot(const VoiceSettings& voice);
// Publishes a snapshot as it is (what apply_ai_voice_settings ends with).
bool store_voice_snapshot(MicShared& shared, const VoiceFxSnapshot& snapshot);

// Never blocks: takes the monitor ring's producer when the runner has none,
// and copies the settings when their generation moved, then reconfigures
// the chain. A busy lock means: try again with the next block.
void sync_voice_chain(VoiceRunner& runner, MicShared& shared);

// Processes `samples` (mono, at `rate`) in place: the analysis, the chain
// (on a copy when the voice changer is off or neutral), the AI stream, the
// meter and the voice monitor. Allocates only at the rare steps (a rate
// change, an analysis starting or ending, oversized blocks).
void process_voice_block(VoiceRunner& runner, MicShared& shared, std::uint32_t rate,
                         std::span<float> samples);

// on: starts (or renews) a meter request lasting kVoiceMeterRequestMs; off:
// ends it at the next check.
void request_voice_meter(MicShared& shared, bool on, std::int64_t now_ms);
// True while a meter request has not expired; clears an expired one.
bool voice_meter_wanted(MicShared& shared, std::int64_t now_ms);
VoiceMeter voice_meter_snapshot(MicShared& shared);

// Starts a new analysis (dropping any result) or stops it.
void start_voice_analysis(MicShared& shared, bool start);
VoiceAnalysis voice_analysis_status(MicShared& shared);

// The voice state byte.
void set_voice_state(MicShared& shared, VoiceChangerState state);
VoiceChangerState voice_state(MicShared& shared);

}  // namespace tulmo::core
