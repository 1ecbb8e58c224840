/*
 * Turns voice settings into a snapshot, publishes it to the audio threads, and carries meter,
 * analysis and state back. A settings change runs through `apply_ai_voice_settings`, which derives
 * the snapshot and ends in `store_voice_snapshot`, where a raised generation tells readers to copy
 * it. Larger records sit behind mutexes, with atomics beside them for checks that must not wait.
 */
#include "audio/mic_voice.h"

#include <cmath>

#include "base/log.h"
#include "engine/voice/deepfilter.h"

#include "audio/ai_voice_loader.h"
#include "audio/mic_shared.h"
#include "audio/voicefx/validate.h"

namespace tulmo::core {

namespace {

// The clean-up an AI voice runs with when its own clean-up is off: only the
// user's low cut.
CleanParams ai_clean_params(const CleanParams& user) {
    // Starting from the neutral clean-up drops the user's other clean-up settings, and the clamp
    // then applies to the low cut carried over.
    CleanParams c = VoiceFxSnapshot::neutral_snapshot_clean();
    c.low_cut_hz = user.low_cut_hz;
    return engine::clamp_clean_params(c);
}

}  // namespace

VoiceFxSnapshot voice_fx_snapshot(const VoiceSettings& voice) {
    VoiceFxSnapshot s;
    // No effect, or one that does not parse as an AI voice, takes the ordinary branch and leaves
    // `s.ai` empty.
    const std::optional<std::uint8_t> ai =
        voice.effect ? parse_ai_voice_index(*voice.effect) : std::nullopt;
    if (ai) {
        // The per-voice settings are keyed by the index in decimal, so voice 3 is looked up as
        // "3"; a voice without an entry gets the defaults.
        const auto it = voice.ai.find(std::to_string(unsigned(*ai)));
        const AiVoiceSettings entry = it == voice.ai.end() ? AiVoiceSettings{} : it->second;
        s.ai = AiVoiceSelection{*ai, entry.pitch, entry.formant, entry.expressiveness};
        s.clean = voice.ai_clean ? voice.clean : ai_clean_params(voice.clean);
    } else {
        s.clean = voice.clean;
        s.params = lookup_voice_params(voice, voice.effect);
    }
    s.monitor_volume = voice.monitor_volume;
    s.enabled = voice.enabled;
    s.monitor = voice.monitor;
    return s;
}

bool store_voice_snapshot(MicShared& shared, const VoiceFxSnapshot& snapshot) {
    std::lock_guard lock(shared.voice.settings_lock);
    // An equal snapshot leaves the generation alone, so applying the same settings twice does not
    // cause a new chain to be built.
    if (snapshot == shared.voice.settings) return false;
    shared.monitor_on.store(snapshot.monitor, std::memory_order_release);
    shared.monitor_gain.store(snapshot.monitor_volume, std::memory_order_release);
    shared.voice.settings = snapshot;
    shared.voice.settings_want_signal.store(voice_active(snapshot) || snapshot.monitor,
                                            std::memory_order_release);
    // Raised under the lock: a reader that sees it and then gets the lock
    // copies a snapshot at least this new.
    shared.voice.settings_generation.fetch_add(1, std::memory_order_acq_rel);
    // The chain thread also runs passes on a 5 ms pause, so a notify it misses only delays the new
    // chain briefly.
    shared.voice.prep_wake.notify_one();
    return true;
}

bool apply_ai_voice_settings(MicShared& shared, const VoiceSettings& voice) {
    const VoiceFxSnapshot s = voice_fx_snapshot(voice);
    // Said once per run, here and never on the microphone thread: the chain
    // quietly runs the light engine in its place.
    static std::atomic<bool> said{false};
    // The exchange comes last, so the flag is used up only when the message is really due.
    if (s.enabled && s.clean.denoise > 0 && s.clean.engine == engine::CleanEngine::Ai &&
        !engine::enhancer_available() && !said.exchange(true))
        base::log_line(
            "ses değiştirici: yapay zekâ gürültü giderici bu platformda yok; hafif motor "
            "kullanılıyor");
    if (s.ai) start_ai_voice_loader(shared.voice.ai);
    return store_voice_snapshot(shared, s);
}

void request_voice_meter(MicShared& shared, bool on, std::int64_t now_ms) {
    {
        // The deadline is set before the flag, so a reader that sees the flag raised by this call
        // does not find the deadline still missing.
        std::lock_guard lock(shared.voice.meter_request_lock);
        if (on)
            shared.voice.meter_deadline_ms = now_ms + kVoiceMeterRequestMs;
        else
            shared.voice.meter_deadline_ms.reset();
    }
    shared.voice.meter_wanted.store(on, std::memory_order_release);
}

bool voice_meter_wanted(MicShared& shared, std::int64_t now_ms) {
    if (!shared.voice.meter_wanted.load(std::memory_order_acquire)) return false;
    std::unique_lock lock(shared.voice.meter_request_lock, std::try_to_lock);
    // A busy lock counts as still wanted, so the caller never waits; a later call settles the
    // expiry.
    if (!lock) return true;
    auto& deadline = shared.voice.meter_deadline_ms;
    // The end is exclusive: a request made at 10000 ms holds at 14999 and has expired at 15000.
    // Clearing the flag lets later calls return without the lock.
    if (!deadline || now_ms >= *deadline) {
        deadline.reset();
        shared.voice.meter_wanted.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

VoiceMeter voice_meter_snapshot(MicShared& shared) {
    VoiceMeter m;
    {
        std::lock_guard lock(shared.voice.meter_lock);
        m = shared.voice.meter;
    }
    // The gap count replaces the copy's field, while late blocks are added: 3 misses and 2 late
    // blocks read as 5. Only the copy changes, so repeated reads do not add up.
    m.route_gaps = shared.route.route_gaps.load(std::memory_order_relaxed);
    m.ai_misses += shared.route.voice_late.load(std::memory_order_relaxed);
    return m;
}

void start_voice_analysis(MicShared& shared, bool start) {
    {
        // The status is reset before the flags are stored, so a thread that acquires the start
        // flag finds the listening state in place.
        std::lock_guard lock(shared.voice.analysis_lock);
        if (start)
            shared.voice.analysis = VoiceAnalysisListening{0.0f, -90.0f};
        else
            shared.voice.analysis = VoiceAnalysisIdle{};
    }
    shared.voice.analysis_start.store(start, std::memory_order_release);
    shared.voice.analysis_running.store(start, std::memory_order_release);
}

VoiceAnalysis voice_analysis_status(MicShared& shared) {
    std::lock_guard lock(shared.voice.analysis_lock);
    return shared.voice.analysis;
}

void set_voice_state(MicShared& shared, VoiceChangerState state) {
    shared.voice.voice_state.store(std::uint8_t(state), std::memory_order_release);
}

VoiceChangerState voice_state(MicShared& shared) {
    // The cast checks no range, so the byte must only be written from a `VoiceChangerState`.
    return VoiceChangerState(shared.voice.voice_state.load(std::memory_order_acquire));
}

}  // namespace tulmo::core
