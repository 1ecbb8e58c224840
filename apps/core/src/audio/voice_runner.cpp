// The microphone thread's side of the voice changer: picking up settings,
// running the analysis and the chain, steering the AI stream, publishing the
// meter and feeding the voice monitor.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/log.h"

#include "audio/mic_shared.h"
#include "audio/mic_voice.h"
#include "audio/voicefx/mic_check.h"

namespace tulmo::core {
namespace {

constexpr std::uint32_t kMonitorRate = 48000;
constexpr std::size_t kScratchSamples = 8192;
constexpr std::size_t kRetiredRoom = 4;

std::optional<VoiceParams> chain_params(const VoiceFxSnapshot& s) { return s.params; }

std::uint32_t chain_rate(const engine::VoiceChain& c) {
    if (!(c.rate > 0)) return 0;
    if (c.rate >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(c.rate);
}

VoiceMeasurements measurements(const engine::VoiceAnalysisValues& v) {
    return {v.noise_db,    v.speech_db,    v.snr_db,    v.peak_db,     v.f0_hz,  v.low_db,
            v.presence_db, v.sibilance_db, v.spread_db, v.speech_secs, v.clipped};
}

void finish_analysis(VoiceRunner& r, MicShared& sh) {
    const engine::VoiceAnalysisValues v = engine::finish_voice_analysis(std::move(r.analyzer));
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
    {
        std::lock_guard lock(sh.voice.analysis_lock);
        sh.voice.analysis = VoiceAnalysisDone{
            measurements(v), VoiceSuggestion{check.clean, check.gain_db, std::move(check.notes)}};
    }
    sh.voice.analysis_running.store(false, std::memory_order_release);
}

void run_analysis(VoiceRunner& r, MicShared& sh, std::uint32_t rate, std::span<const float> x) {
    if (sh.voice.analysis_start.exchange(false, std::memory_order_acq_rel)) {
        r.analyzer = engine::new_voice_analyzer(rate);
        if (!r.analyzer) {
            {
                std::lock_guard lock(sh.voice.analysis_lock);
                sh.voice.analysis = VoiceAnalysisFailed{"rate"};
            }
            sh.voice.analysis_running.store(false, std::memory_order_release);
            return;
        }
    }
    if (!sh.voice.analysis_running.load(std::memory_order_acquire)) {
        r.analyzer.reset();
        return;
    }
    if (!r.analyzer) return;
    engine::feed_voice_analyzer(*r.analyzer, x);
    const double seconds = double(r.analyzer->samples) / double(r.analyzer->rate);
    if (seconds >= kVoiceAnalysisSeconds) return finish_analysis(r, sh);
    std::unique_lock lock(sh.voice.analysis_lock, std::try_to_lock);
    if (!lock) return;
    float peak = 0.0f;
    for (float v : x)
        if (std::fabs(v) > peak) peak = std::fabs(v);
    const float level =
        x.empty() ? -90.0f : std::max(20.0f * std::log10(std::max(peak, 1e-9f)), -90.0f);
    sh.voice.analysis = VoiceAnalysisListening{float(seconds * 0.125), level};
}

void retire(VoiceRunner& r, engine::VcStreamPtr s) {
    if (s) r.retired.push_back(std::move(s));
}

void hand_over_retired(VoiceRunner& r, AiVoiceShared& ai) {
    if (r.retired.empty()) return;
    std::unique_lock lock(ai.retired_lock, std::try_to_lock);
    if (!lock) return;
    for (auto& s : r.retired) ai.retired.push_back(std::move(s));
    r.retired.clear();
}

float automatic_pitch(const VoiceRunner& r) {
    if (!(r.voice_f0 > 0)) return 0.0f;
    return std::round(24.0f * std::log2(r.voice_f0 / std::exp(r.own_pitch_log))) / 2.0f;
}

// Step 5 of the block: the posted stream, the requested rate, the user's
// pitch average and the selection written into the model.
void steer_ai_stream(VoiceRunner& r, AiVoiceShared& ai, const AiVoiceSelection& sel,
                     std::uint32_t rate) {
    engine::VoiceChain& c = *r.chain;
    if (std::unique_lock lock(ai.posted_lock, std::try_to_lock); lock && ai.posted) {
        engine::VcStreamPtr offered = std::move(ai.posted);
        const bool fits = offered->engine_rate == chain_rate(c);
        retire(r, engine::attach_vc_stream(c, std::move(offered)));
        if (fits) r.applied = false;
    }
    ai.requested_rate.store(c.vc ? 0 : rate, std::memory_order_relaxed);
    if (!c.vc) return;
    vc::VcModel& m = c.vc->model;
    if (const auto f = m.own_pitch_hz; f && *f >= 60.0f && *f < 500.0f) {
        if (r.own_pitch_count < UINT32_MAX) ++r.own_pitch_count;
        const float a = r.own_pitch_count < 200 ? 0.05f : 0.005f;
        r.own_pitch_log += a * (std::log(*f) - r.own_pitch_log);
    }
    const bool speaker_changed = !r.applied || r.applied_speaker != sel.speaker;
    if (speaker_changed) {
        std::unique_lock lock(ai.voices_lock, std::try_to_lock);
        if (!lock) return;
        if (ai.voices.empty()) {
            r.voice_f0 = r.voice_formant = 0.0f;
        } else {
            const auto& v = ai.voices[std::min<std::size_t>(sel.speaker, ai.voices.size() - 1)];
            r.voice_f0 = v.f0;
            r.voice_formant = v.formant;
        }
    }
    const float pitch = std::clamp(sel.pitch ? *sel.pitch : automatic_pitch(r), -24.0f, 24.0f);
    if (speaker_changed) {
        const std::uint64_t n = m.speaker_count;
        if (!vc::select_speaker(m, n == 0 ? 0 : std::min<std::uint64_t>(sel.speaker, n - 1)))
            return;
    }
    const bool differs = !r.applied || !(std::fabs(r.applied_pitch - pitch) < 0.5f) ||
                         !(r.applied_formant == sel.formant) || r.applied_speaker != sel.speaker ||
                         !(r.applied_expressiveness == sel.expressiveness);
    if (!differs) return;
    m.pitch_shift = pitch;
    m.formant_shift = std::clamp(r.voice_formant + sel.formant, -2.0f, 2.0f);
    m.expressiveness =
        std::isfinite(sel.expressiveness) ? std::clamp(sel.expressiveness, 0.5f, 2.0f) : 1.0f;
    r.applied = true;
    r.applied_speaker = sel.speaker;
    r.applied_pitch = pitch;
    r.applied_formant = sel.formant;
    r.applied_expressiveness = sel.expressiveness;
}

void run_chain(engine::VoiceChain& c, std::span<float> x) {
    for (std::size_t i = 0; i < x.size(); i += engine::kVoiceBlockMax)
        engine::run_voice_chain(c, x.subspan(i, std::min(engine::kVoiceBlockMax, x.size() - i)));
}

void push_monitor(VoiceRunner& r, std::uint32_t rate, std::span<const float> x) {
    if (rate == kMonitorRate) {
        r.monitor.push_slice(x);
        return;
    }
    const double step = double(rate) / double(kMonitorRate);
    for (const float v : x) {
        const float p = r.monitor_last;
        while (r.monitor_phase < 1.0) {
            r.monitor.push(p + float(r.monitor_phase) * (v - p));  // full: skipped
            r.monitor_phase += step;
        }
        r.monitor_phase -= 1.0;
        r.monitor_last = v;
    }
}

}  // namespace

VoiceRunner::VoiceRunner() {
    scratch.reserve(kScratchSamples);
    retired.reserve(kRetiredRoom);
}
VoiceRunner::~VoiceRunner() = default;
VoiceRunner::VoiceRunner(VoiceRunner&&) noexcept = default;
VoiceRunner& VoiceRunner::operator=(VoiceRunner&&) noexcept = default;

void sync_voice_chain(VoiceRunner& r, MicShared& sh) {
    if (!r.monitor) {
        std::unique_lock lock(sh.monitor_producer_lock, std::try_to_lock);
        if (lock && sh.monitor_producer) r.monitor = std::move(sh.monitor_producer);
    }
    const std::uint64_t generation = sh.voice.settings_generation.load(std::memory_order_acquire);
    if (generation == r.generation) return;
    {
        std::unique_lock lock(sh.voice.settings_lock, std::try_to_lock);
        if (!lock) return;
        r.settings = sh.voice.settings;
    }
    r.generation = generation;
    if (r.chain)
        engine::configure_voice_chain(*r.chain, r.settings.clean, chain_params(r.settings));
}

void process_voice_block(VoiceRunner& r, MicShared& sh, std::uint32_t rate,
                         std::span<float> samples) {
    run_analysis(r, sh, rate, samples);

    if (!r.chain || chain_rate(*r.chain) != rate) {
        auto fresh = engine::build_voice_chain(rate);
        engine::configure_voice_chain(*fresh, r.settings.clean, chain_params(r.settings));
        // The old chain's stream goes to the AI voice thread, never freed here.
        if (r.chain) retire(r, engine::attach_vc_stream(*r.chain, nullptr));
        r.chain = std::move(fresh);
    }

    AiVoiceShared& ai = *sh.voice.ai;
    if (!r.settings.ai) {
        if (r.chain->vc) retire(r, engine::attach_vc_stream(*r.chain, nullptr));
        r.applied = false;
        ai.requested_rate.store(0, std::memory_order_relaxed);
    } else {
        steer_ai_stream(r, ai, *r.settings.ai, rate);
    }
    hand_over_retired(r, ai);

    // The steady clock reads without a system call, so timing the block
    // costs the audio path nothing worth counting.
    const auto started = std::chrono::steady_clock::now();
    if (voice_active(r.settings)) {
        run_chain(*r.chain, samples);
    } else {
        r.scratch.assign(samples.begin(), samples.end());
        run_chain(*r.chain, r.scratch);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    if (rate > 0 && took > std::chrono::nanoseconds(std::int64_t(samples.size()) * 1'000'000'000 /
                                                    std::int64_t(rate)))
        r.late_blocks += 1;

    if (std::unique_lock lock(sh.voice.meter_lock, std::try_to_lock); lock) {
        sh.voice.meter = r.chain->meter;
        sh.voice.meter.ai_misses += r.late_blocks;
    }

    if (r.settings.monitor && r.monitor && rate > 0) push_monitor(r, rate, samples);
}

}  // namespace tulmo::core
