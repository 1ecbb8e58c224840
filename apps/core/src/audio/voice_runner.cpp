// The microphone thread's side of the voice changer: picking up settings,
// feeding the analysis, taking new chains and crossfading to them, steering
// the AI stream, publishing the meter and feeding the voice monitor.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "audio/mic_shared.h"
#include "audio/mic_voice.h"

namespace tulmo::core {
namespace {

constexpr std::uint32_t kMonitorRate = 48000;
constexpr std::size_t kScratchSamples = 8192;
constexpr std::size_t kRetiredRoom = 4;

std::uint32_t chain_rate(const engine::VoiceChain& c) {
    if (!(c.rate > 0)) return 0;
    if (c.rate >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(c.rate);
}

void say_analysis_failed(VoiceRunner& r, MicShared& sh) {
    std::unique_lock lock(sh.voice.analysis_lock, std::try_to_lock);
    r.analysis_failed_pending = !lock;
    if (!lock) return;
    sh.voice.analysis = VoiceAnalysisFailed{"rate"};
    sh.voice.analysis_running.store(false, std::memory_order_release);
}

void run_analysis(VoiceRunner& r, MicShared& sh, std::uint32_t rate, std::span<const float> x) {
    if (r.analysis_failed_pending) say_analysis_failed(r, sh);
    if (sh.voice.analysis_start.exchange(false, std::memory_order_acq_rel)) {
        r.analysis_failed_pending = false;
        r.analyzer = engine::new_voice_analyzer(rate);
        if (!r.analyzer) return say_analysis_failed(r, sh);
    }
    if (!sh.voice.analysis_running.load(std::memory_order_acquire)) {
        r.analyzer.reset();
        return;
    }
    if (!r.analyzer) return;
    auto heard = [&] { return double(r.analyzer->samples) / double(r.analyzer->rate); };
    if (heard() < kVoiceAnalysisSeconds) engine::feed_voice_analyzer(*r.analyzer, x);
    const double seconds = heard();
    if (seconds >= kVoiceAnalysisSeconds) {
        // Its result takes a computation, a log line and the analysis mutex:
        // the chain thread's work. The slot holds one; while an older one
        // still waits there, this one is offered again with the next block.
        engine::VoiceAnalyzer* empty = nullptr;
        if (sh.voice.analysis_heard.held.compare_exchange_strong(empty, r.analyzer.get(),
                                                                 std::memory_order_acq_rel))
            (void)r.analyzer.release();
        return;
    }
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

// Runs `c` over `x` as the settings say: in place when the voice is active,
// else over a copy in `spare` (the chain always runs, so its meter, pitch
// tracking and noise estimate stay current), leaving `x` untouched.
void run_for(engine::VoiceChain& c, const VoiceFxSnapshot& s, std::span<float> x,
             std::vector<float>& spare) {
    if (voice_active(s)) {
        run_chain(c, x);
    } else {
        spare.assign(x.begin(), x.end());
        run_chain(c, spare);
    }
}

// What a chain adds between input and output when it is heard.
std::uint64_t heard_latency(const engine::VoiceChain* c, const VoiceFxSnapshot& s) {
    return c && voice_active(s) ? engine::latency_samples(*c) : 0;
}

// Queues a chain in its box for the return slot; the caller made sure there
// is room. An AI voice stream still attached goes to the AI voice thread.
void send_back(VoiceRunner& r, std::unique_ptr<PreparedVoiceChain> box,
               std::unique_ptr<engine::VoiceChain> chain) {
    if (chain) retire(r, engine::attach_vc_stream(*chain, nullptr));
    if (!box) return;  // a chain never arrives without one
    box->chain = std::move(chain);
    r.outgoing[r.outgoing_count++] = std::move(box);
}

std::size_t outgoing_room(const VoiceRunner& r) { return r.outgoing.size() - r.outgoing_count; }

void flush_outgoing(VoiceRunner& r, VoiceFxShared& v) {
    if (r.outgoing_count == 0) return;
    PreparedVoiceChain* expected = nullptr;
    PreparedVoiceChain* box = r.outgoing[r.outgoing_count - 1].get();
    if (!v.chain_returned.held.compare_exchange_strong(expected, box, std::memory_order_acq_rel))
        return;
    (void)r.outgoing[--r.outgoing_count].release();
}

void end_fade(VoiceRunner& r) {
    r.fade_on = false;
    if (r.fading) send_back(r, std::move(r.fade_box), std::move(r.fading));
}

// The crossfade starts once the new chain's output carries sound (its heard
// latency), and lasts the longer of the two heard latencies, never less than
// 5 ms so that even a switch between two instant chains makes no click.
void start_fade(VoiceRunner& r, std::uint32_t rate) {
    const std::uint64_t old_latency = heard_latency(r.fading.get(), r.fading_settings);
    const std::uint64_t new_latency = heard_latency(r.chain.get(), r.chain_settings);
    const bool old_untouched = !r.fading || !voice_active(r.fading_settings);
    r.fade_on = !(old_untouched && !voice_active(r.chain_settings));
    r.fade_prime = new_latency;
    r.fade_primed = 0;
    r.fade_length = std::max({old_latency, new_latency, std::uint64_t(rate / 200)});
    r.fade_done = 0;
}

// Takes a chain the chain thread offers. A chain for another rate goes
// straight back. The chain it replaces fades out; one still fading from an
// earlier switch is dropped at once. An AI voice stream moves over to the new
// chain when the new settings still want one.
void take_offered_chain(VoiceRunner& r, VoiceFxShared& v, std::uint32_t rate) {
    v.chain_rate_wanted.store(rate, std::memory_order_release);
    flush_outgoing(r, v);
    // At most two chains go back below.
    if (outgoing_room(r) < 2) return;
    std::unique_ptr<PreparedVoiceChain> box(
        v.chain_offered.held.exchange(nullptr, std::memory_order_acq_rel));
    if (!box) return;
    if (box->rate != rate) {
        auto chain = std::move(box->chain);
        send_back(r, std::move(box), std::move(chain));
        return flush_outgoing(r, v);
    }
    if (r.fading) send_back(r, std::move(r.fade_box), std::move(r.fading));
    r.fading = std::move(r.chain);
    r.fade_box = std::move(r.chain_box);
    r.fading_settings = r.chain_settings;
    r.chain = std::move(box->chain);
    r.chain_box = std::move(box);
    r.chain_settings = r.chain_box->settings;
    r.chain_generation = r.chain_box->generation;
    if (r.fading && r.fading->vc) {
        engine::VcStreamPtr s = engine::attach_vc_stream(*r.fading, nullptr);
        if (r.chain_settings.ai) s = engine::attach_vc_stream(*r.chain, std::move(s));
        retire(r, std::move(s));
    }
    start_fade(r, rate);
    if (!r.fade_on) end_fade(r);
    flush_outgoing(r, v);
}

// A rate change leaves the chains behind: the input passes through until the
// chain thread delivers one for the new rate. Returns whether the chain left
// runs at `rate` (false while there is no room to send the old one back).
bool drop_chains_for_rate(VoiceRunner& r, std::uint32_t rate) {
    if (!r.chain || chain_rate(*r.chain) == rate) return true;
    if (outgoing_room(r) < 2) return false;
    r.fade_on = false;
    r.applied = false;
    if (r.fading) send_back(r, std::move(r.fade_box), std::move(r.fading));
    send_back(r, std::move(r.chain_box), std::move(r.chain));
    return true;
}

// Runs both chains and blends them into `x`: the old output alone while the
// new chain primes, then a linear crossfade (the two are often the same voice
// in two forms, so their amplitudes, not their powers, should add to one).
void run_crossfade(VoiceRunner& r, std::span<float> x) {
    std::vector<float>& old_out = r.fade_buffer;
    old_out.assign(x.begin(), x.end());
    if (r.fading) run_for(*r.fading, r.fading_settings, old_out, r.scratch);
    run_for(*r.chain, r.chain_settings, x, r.scratch);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (r.fade_primed < r.fade_prime) {
            ++r.fade_primed;
            x[i] = old_out[i];
            continue;
        }
        const float g = r.fade_done >= r.fade_length
                            ? 1.0f
                            : float(double(r.fade_done) / double(r.fade_length));
        x[i] = old_out[i] + g * (x[i] - old_out[i]);
        if (r.fade_done < r.fade_length) ++r.fade_done;
    }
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
    fade_buffer.reserve(kScratchSamples);
    retired.reserve(kRetiredRoom);
}
VoiceRunner::~VoiceRunner() = default;
VoiceRunner::VoiceRunner(VoiceRunner&&) noexcept = default;
VoiceRunner& VoiceRunner::operator=(VoiceRunner&&) noexcept = default;

bool voice_output_changed(const VoiceRunner& r) {
    return r.chain && (r.fade_on || voice_active(r.chain_settings));
}

void sync_voice_chain(VoiceRunner& r, MicShared& sh) {
    if (!r.monitor) {
        std::unique_lock lock(sh.monitor_producer_lock, std::try_to_lock);
        if (lock && sh.monitor_producer) r.monitor = std::move(sh.monitor_producer);
    }
    const std::uint64_t generation = sh.voice.settings_generation.load(std::memory_order_acquire);
    if (generation == r.generation) return;
    std::unique_lock lock(sh.voice.settings_lock, std::try_to_lock);
    if (!lock) return;
    r.settings = sh.voice.settings;
    r.generation = generation;
}

void process_voice_block(VoiceRunner& r, MicShared& sh, std::uint32_t rate,
                         std::span<float> samples) {
    run_analysis(r, sh, rate, samples);

    const bool rate_fits = drop_chains_for_rate(r, rate);
    take_offered_chain(r, sh.voice, rate);

    AiVoiceShared& ai = *sh.voice.ai;
    if (!r.chain || !rate_fits) {
        // Nothing to run yet: the microphone as it is. An AI voice stream
        // can be built meanwhile.
        ai.requested_rate.store(r.settings.ai ? rate : 0, std::memory_order_relaxed);
        hand_over_retired(r, ai);
        if (r.settings.monitor && r.monitor && rate > 0) push_monitor(r, rate, samples);
        return;
    }
    if (!r.chain_settings.ai) {
        if (r.chain->vc) retire(r, engine::attach_vc_stream(*r.chain, nullptr));
        r.applied = false;
        ai.requested_rate.store(0, std::memory_order_relaxed);
    } else {
        steer_ai_stream(r, ai, *r.chain_settings.ai, rate);
    }
    hand_over_retired(r, ai);

    // The steady clock reads without a system call, so timing the block
    // costs the audio path nothing worth counting.
    const auto started = std::chrono::steady_clock::now();
    if (r.fade_on) {
        run_crossfade(r, samples);
        // With no room to send the old chain back, it fades on (silently,
        // at gain 0) until there is.
        if (r.fade_done >= r.fade_length && outgoing_room(r) > 0) end_fade(r);
    } else {
        run_for(*r.chain, r.chain_settings, samples, r.scratch);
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
