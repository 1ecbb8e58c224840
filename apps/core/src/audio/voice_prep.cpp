// The chain thread "tulmo-voice-prep": builds and configures the voice chain
// the microphone thread will run next, and frees the ones it is done with.

#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"
#include "base/thread.h"

#include "audio/mic_shared.h"
#include "audio/mic_voice.h"
#include "audio/voicefx/mic_check.h"

namespace tulmo::core {

namespace {

// build_voice_chain needs 0.49 × rate ≥ 10.
constexpr std::uint32_t kVoiceChainMinRate = 21;

VoiceMeasurements measurements(const engine::VoiceAnalysisValues& v) {
    return {v.noise_db,    v.speech_db,    v.snr_db,    v.peak_db,     v.f0_hz,  v.low_db,
            v.presence_db, v.sibilance_db, v.spread_db, v.speech_secs, v.clipped};
}

void finish_analysis(VoiceFxShared& shared, std::unique_ptr<engine::VoiceAnalyzer> heard) {
    const engine::VoiceAnalysisValues v = engine::finish_voice_analysis(std::move(heard));
    MicCheckInput in;
    in.noise_db = v.noise_db;
    in.speech_db = v.speech_db;
    in.snr_db = v.snr_db;
    in.peak_db = v.peak_db;
    in.clipped = v.clipped > 0;
    in.f0_hz = v.f0_hz;
    in.low_db = v.low_db;
    in.presence_db = v.presence_db;
    in.sibilance_db = v.sibilance_db;
    in.spread_db = v.spread_db;
    in.speech_secs = v.speech_secs;
    MicCheckResult check = analyze_mic_check(in);
    base::logf(
        "ses değiştirici: ölçüm — gürültü {:.0f} dBFS, konuşma {:.0f} dBFS, SNR {:.0f} dB, perde "
        "{:.0f} Hz, notlar {}",
        v.noise_db, v.speech_db, v.snr_db, v.f0_hz, fmt::join(check.notes, ", "));
    std::lock_guard lock(shared.analysis_lock);
    // A new analysis asked for meanwhile keeps its own state.
    if (shared.analysis_start.load(std::memory_order_acquire)) return;
    shared.analysis = VoiceAnalysisDone{
        measurements(v), VoiceSuggestion{check.clean, check.gain_db, std::move(check.notes)}};
    shared.analysis_running.store(false, std::memory_order_release);
}

}  // namespace

bool prepare_voice_chain(MicShared& shared) {
    VoiceFxShared& v = shared.voice;
    delete v.chain_returned.held.exchange(nullptr, std::memory_order_acq_rel);
    if (auto* heard = v.analysis_heard.held.exchange(nullptr, std::memory_order_acq_rel))
        finish_analysis(v, std::unique_ptr<engine::VoiceAnalyzer>(heard));
    const std::uint32_t rate = v.chain_rate_wanted.load(std::memory_order_acquire);
    if (rate < kVoiceChainMinRate) return false;
    if (rate == v.prep_built_rate && v.settings_generation.load(std::memory_order_acquire) ==
                                         v.prep_built_generation.load(std::memory_order_relaxed))
        return false;
    auto box = std::make_unique<PreparedVoiceChain>();
    {
        std::lock_guard lock(v.settings_lock);
        box->settings = v.settings;
        // Read under the lock, which the generation rises under: this
        // snapshot is exactly that generation.
        box->generation = v.settings_generation.load(std::memory_order_acquire);
    }
    box->rate = rate;
    box->chain = engine::build_voice_chain(rate);
    engine::configure_voice_chain(*box->chain, box->settings.clean, box->settings.params);
    v.prep_built_rate = rate;
    const std::uint64_t generation = box->generation;
    // An offer the microphone thread never took is out of date now.
    delete v.chain_offered.held.exchange(box.release(), std::memory_order_acq_rel);
    // Said once the chain can be taken, so that whoever waits for it finds it.
    v.prep_built_generation.store(generation, std::memory_order_release);
    return true;
}

bool start_voice_prep(const std::shared_ptr<MicShared>& shared) {
    if (shared->voice.prep_started.exchange(true, std::memory_order_acq_rel)) return false;
    auto started = base::Thread::spawn_detached("tulmo-voice-prep", [shared] {
        VoiceFxShared& v = shared->voice;
        // Ends with the last other holder of the shared state (a test's).
        while (shared.use_count() > 1) {
            prepare_voice_chain(*shared);
            std::unique_lock lock(v.prep_lock);
            v.prep_wake.wait_for(lock, kVoicePrepPause);
        }
    });
    if (!started)
        base::logf("ses değiştirici: zincir iş parçacığı başlatılamadı: {}",
                   started.error().message());
    return started.has_value();
}

}  // namespace tulmo::core
