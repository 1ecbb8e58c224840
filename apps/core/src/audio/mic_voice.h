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
// A new chain (for new settings or a new rate) is built and configured by the
// chain thread "tulmo-voice-prep" and handed to the microphone thread through
// a single-writer slot; the microphone thread keeps running the chain it has
// until the new one arrives, crossfades from one to the other, and hands the
// old one back through a second slot to be freed there. Building a chain
// allocates and may take milliseconds, which a real-time block cannot afford.
//
// Threads: `apply_ai_voice_settings`, `request_voice_meter`,
// `start_voice_analysis` and the readers run on the Controller's side and
// take the mutexes briefly; the microphone thread only try-locks them and
// touches the chain slots only with atomic exchanges.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

// A chain built by the chain thread for one settings generation and rate,
// with the settings it was configured from (they travel together, so the
// microphone thread never runs a chain under another chain's settings).
struct PreparedVoiceChain {
    std::unique_ptr<engine::VoiceChain> chain;
    VoiceFxSnapshot settings;
    std::uint64_t generation = 0;
    std::uint32_t rate = 0;
};

// A single-writer slot holding at most one owned object. Its writer swaps
// one in with `exchange`, its reader takes it out the same way; whoever holds
// the pointer owns it. Neither side ever waits.
template <class T>
struct HandOverSlot {
    std::atomic<T*> held{nullptr};
    HandOverSlot() = default;
    HandOverSlot(const HandOverSlot&) = delete;
    HandOverSlot& operator=(const HandOverSlot&) = delete;
    ~HandOverSlot() { delete held.load(); }
};

struct VoiceFxShared {
    std::shared_ptr<AiVoiceShared> ai = std::make_shared<AiVoiceShared>();
    // ---- the chain hand-over ----
    // Written by the microphone thread: the rate its blocks run at (0 before
    // the first block).
    std::atomic<std::uint32_t> chain_rate_wanted{0};
    // Written by the chain thread, emptied by the microphone thread.
    HandOverSlot<PreparedVoiceChain> chain_offered;
    // Written by the microphone thread (only while empty), emptied and freed
    // by the chain thread.
    HandOverSlot<PreparedVoiceChain> chain_returned;
    // An analysis that has heard its 8 seconds, put here by the microphone
    // thread; the chain thread computes, logs and publishes its result.
    HandOverSlot<engine::VoiceAnalyzer> analysis_heard;
    // Wakes the chain thread when the settings change.
    std::mutex prep_lock;
    std::condition_variable prep_wake;
    std::atomic<bool> prep_started{false};
    // What the chain thread last built (written by it alone; the generation
    // is atomic so that a test can wait for a chain of the settings it set).
    std::uint32_t prep_built_rate = 0;
    std::atomic<std::uint64_t> prep_built_generation{~std::uint64_t(0)};

    std::mutex settings_lock;
    VoiceFxSnapshot settings;
    std::atomic<std::uint64_t> settings_generation{0};
    // Whether the settings want the raw microphone (the voice active, or
    // monitor-own-voice on): what the route thread needs of them, read
    // without touching the settings' mutex.
    std::atomic<bool> settings_want_signal{false};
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
    // The chain the block runs through, the settings it was built with and
    // their generation (none until the chain thread delivers the first one:
    // the microphone passes through untouched until then).
    std::unique_ptr<engine::VoiceChain> chain;
    // The box each chain came in, kept to carry it back (so sending a chain
    // back never allocates on this thread).
    std::unique_ptr<PreparedVoiceChain> chain_box, fade_box;
    VoiceFxSnapshot chain_settings;
    std::uint64_t chain_generation = ~std::uint64_t(0);
    // The chain being faded out after a hand-over (none: fading out of the
    // untouched input), with its settings; while `fade_primed` is below
    // `fade_prime` only the old output is heard, so the new chain fills its
    // delay lines first, then the two are mixed over `fade_length` samples.
    std::unique_ptr<engine::VoiceChain> fading;
    VoiceFxSnapshot fading_settings;
    bool fade_on = false;
    std::uint64_t fade_prime = 0, fade_primed = 0;
    std::uint64_t fade_length = 0, fade_done = 0;
    // Chains (in their boxes) waiting for the return slot, which holds one at
    // a time; no new chain is taken while this is nearly full.
    std::array<std::unique_ptr<PreparedVoiceChain>, 4> outgoing;
    std::size_t outgoing_count = 0;
    // The copy run when the output must stay untouched, and the old chain's
    // copy during a crossfade; 8192 samples is 40 ms at 192 kHz, so ordinary
    // blocks never grow them.
    std::vector<float> scratch;
    std::vector<float> fade_buffer;
    std::vector<engine::VcStreamPtr> retired;  // room for 4, handed to the AI thread
    std::unique_ptr<engine::VoiceAnalyzer> analyzer;
    // The analysis could not start at this rate and the analysis mutex was
    // busy: said on a later block.
    bool analysis_failed_pending = false;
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
// and copies the settings when their generation moved (the route reads them
// for its modes; the chain for them comes from the chain thread). A busy lock
// means: try again with the next block.
void sync_voice_chain(VoiceRunner& runner, MicShared& shared);

// One pass of the chain thread: frees what the microphone thread returned,
// finishes an analysis it handed over, then, when the wanted rate or the settings generation differ
// from what it last built, builds and configures a chain for them and offers it (freeing an older
// offer that was never taken). Returns whether it built one. Allocates and takes the settings
// mutex; never called on an audio thread.
bool prepare_voice_chain(MicShared& shared);
// Starts "tulmo-voice-prep" once for this shared state; it runs passes when
// woken by a settings change and at least every kVoicePrepPause, until it
// holds the last reference to the shared state.
inline constexpr std::chrono::milliseconds kVoicePrepPause{5};
bool start_voice_prep(const std::shared_ptr<MicShared>& shared);

// Processes `samples` (mono, at `rate`) in place: the analysis, the chain
// (on a copy when the voice changer is off or neutral), the AI stream, the
// meter and the voice monitor. Allocates only at the rare steps (an analysis
// starting, oversized blocks); never frees a chain (they go back to the chain
// thread) and never waits for a lock.
void process_voice_block(VoiceRunner& runner, MicShared& shared, std::uint32_t rate,
                         std::span<float> samples);

// Whether the last block's output differs from its input: a chain runs that
// changes the voice, or a crossfade between two chains is under way. The
// route uses the processed voice while this holds, even after the settings
// turned the voice changer off, so the switch back fades too.
bool voice_output_changed(const VoiceRunner& runner);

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
