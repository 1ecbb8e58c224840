/*
 * Cleans a block of microphone samples, changes the voice, applies the effects and writes the
 * result back over the input. The cleaned signal is kept in `clean` while `work` goes through the
 * voice and effect stages, because the output stage later mixes a delayed copy of `clean` into the
 * result. Configuring the chain or swapping the stream compares latency before and after, and a
 * difference starts a short fade-in that hides the jump in time. The settings must be applied
 * before the stream and shifter choice means anything to a block, since the passes only read the
 * flags and stages left there.
 */
#include "engine/voice/voice_chain.h"

#include <algorithm>
#include <cmath>

namespace tulmo::engine {
namespace {

struct LatencyParts {
    std::uint64_t voice = 0;  // conversion stream or shifter
    std::uint64_t vocoder = 0;
    std::uint64_t denoise = 0;
    std::uint64_t total() const { return voice + vocoder + denoise; }
};

// A conversion stream wins over the shifter, in the same order as in voice_pass. The two must
// agree, or the dry signal would be mixed in at the wrong delay.
LatencyParts latency_parts(const VoiceChain& c) {
    LatencyParts p;
    if (c.vc)
        p.voice = vc::vc_stream_latency(*c.vc);
    else if (c.shifting)
        p.voice = latency(c.shifter);
    if (lpc_vocoder_active(c.vocoder)) p.vocoder = c.vocoder.latency();
    if (c.denoiser) p.denoise = denoiser_latency(*c.denoiser);
    return p;
}

// Ten milliseconds: 480 samples at 48000 Hz. A call during a running fade starts it over from
// silence.
void start_fade(VoiceChain& c) {
    c.fade_left = static_cast<std::uint32_t>(std::floor(0.01f * c.rate));
}

void configure_denoiser(VoiceChain& c, const CleanParams& p) {
    // The stage exists only within 1 Hz of 48000. The voice gate alone also needs it, for its
    // speech value, and then the light engine is enough.
    const bool wanted = std::fabs(c.rate - 48000.0f) <= 1.0f && (p.denoise > 0 || p.voice_gate);
    if (!wanted) {
        c.denoiser.reset();
        return;
    }
    bool light = !(p.denoise > 0) || p.engine == CleanEngine::Light;
    // With no ai engine on this platform the light one stands in, with its
    // own latency: no worker is ever started.
    if (!light && !enhancer_available()) light = true;
    // An existing stage is switched in place rather than replaced.
    if (!c.denoiser)
        c.denoiser = new_denoiser(light);
    else if (c.denoiser->light != light)
        set_denoiser_engine(*c.denoiser, light);
}

void configure_shifter(VoiceChain& c, const VoiceParams& v) {
    // Semitones to ratios: 12 gives 2.0, -12 gives 0.5.
    const float pr = std::exp2(v.pitch / 12.0f), fr = std::exp2(v.formant / 12.0f);
    const bool neutral = std::fabs(pr - 1.0f) < 0.0001f && std::fabs(fr - 1.0f) < 0.0001f &&
                         v.tune <= 0 && v.vibrato_cents <= 0 && v.robot <= 0 &&
                         v.pitch_target_hz <= 0;
    const bool shifting = c.has_voice && !neutral;
    // A new shifter is made only when shifting turns on. While it stays on, new settings reach the
    // running one, so its signal history is kept.
    if (shifting && !c.shifting) c.shifter = new_psola_shifter(static_cast<std::uint32_t>(c.rate));
    c.shifting = shifting;
    set_psola_params(c.shifter, v);
}

float output_stage(VoiceChain& c, std::size_t i, float y, std::uint64_t dry_back,
                   std::uint32_t fade_n) {
    // Written even when no dry signal is mixed, so that the past is already there when the mix is
    // turned up.
    c.dry_delay.write(c.clean[i]);
    smooth_toward(c.dry_cur, c.dry_target, c.dry_coef);
    if (c.dry_cur > 0.0005f) y = y * (1.0f - c.dry_cur) + c.dry_cur * c.dry_delay.read(dry_back);
    smooth_toward(c.gain_cur, c.gain_target, c.gain_coef);
    y *= c.gain_cur;
    constexpr float kCeiling = 0.891f;
    const float a = std::fabs(y);
    // The gain drops at once and recovers slowly. With gain 1 and a level of 1.782, t is 0.5 and
    // the output lands on 0.891; a following sample of 1.0 needs no cut, so the gain drifts back
    // toward 1. A NaN compares false and gives t = 1, so it never enters the gain.
    const float t = c.limiter_gain * a > kCeiling ? kCeiling / a : 1.0f;
    if (c.limiter_gain > t)
        c.limiter_gain = t;
    else
        smooth_toward(c.limiter_gain, t, c.limiter_release);
    y = std::clamp(y * c.limiter_gain, -kCeiling, kCeiling);
    if (c.fade_left > 0) {
        // With 480 left of 480 the factor is 0, with 1 left it is 479/480.
        y *= 1.0f - static_cast<float>(c.fade_left) / static_cast<float>(fade_n);
        --c.fade_left;
    }
    return std::isfinite(y) ? y : 0.0f;
}

void update_meter(VoiceChain& c, std::size_t n, float in_peak, float out_peak) {
    VoiceMeter& m = c.meter;
    // The floor of 1e-9 keeps log10 away from zero and makes silence read -180 dB.
    m.in_db = 20.0f * std::log10(std::max(in_peak, 1e-9f));
    m.out_db = n == 0 ? -180.0f : 20.0f * std::log10(std::max(out_peak, 1e-9f));
    // The shifter tracks pitch itself; in the other cases voice_pass feeds the chain's own
    // tracker.
    const PitchTracker& heard = c.shifting && !c.vc ? c.shifter.tracker : c.tracker;
    m.pitch_hz = heard.voiced ? heard.rate / heard.period : 0.0f;
    const CleanParams& p = c.clean_params();
    m.gate_open =
        level_gate_reports_open(c.clean_stages) && (!p.voice_gate || c.clean_stages.vg_open);
    m.comp_db = 0.0f;
    if (c.voice_params().comp > 0) m.comp_db += c.effects.comp_gr_db;
    if (p.leveler > 0) m.comp_db += c.clean_stages.lev_gr_db;
    m.speech = c.denoiser ? c.denoiser->vad : 0.0f;
    m.latency_ms = static_cast<float>(latency_samples(c)) * 1000.0f / c.rate;
    m.own_hz = c.shifting && c.voice_params().pitch_target_hz > 0
                   ? static_cast<float>(std::exp(c.shifter.mean_log_f0))
                   : 0.0f;
    m.ai_active = c.denoiser && c.denoiser->df_active;
    m.ai_misses = c.denoiser ? c.denoiser->misses : 0;
    m.ai_overloads = c.denoiser ? c.denoiser->overloads : 0;
}

float clean_pass(VoiceChain& c, std::span<float> block) {
    const CleanInputs in{c.denoiser != nullptr, c.denoiser ? c.denoiser->vad : 0.0f};
    const CleanBlock b = clean_block_values(c.clean_stages, in);
    const float amount = c.clean_params().denoise, preserve = c.clean_params().preserve;
    float peak = 0.0f;
    for (std::size_t i = 0; i < block.size(); ++i) {
        float x = block[i];
        // This guard comes before the DC blocker, whose feedback would hold on to a NaN for good.
        x = std::isfinite(x) ? std::clamp(x, -4.0f, 4.0f) : 0.0f;
        peak = std::max(peak, std::fabs(x));
        // A constant input fades away: 0.5 comes out as 0.5, then 0.49975, shrinking by 0.9995 per
        // sample.
        const float y = x - c.dc_x1 + 0.9995f * c.dc_y1;
        c.dc_x1 = x;
        c.dc_y1 = y;
        float v = process_clean_pre(c.clean_stages, b, y);
        float speech = 0.0f;
        if (c.denoiser) {
            v = denoise_sample(*c.denoiser, v, amount, preserve);
            speech = c.denoiser->vad;
        }
        c.clean[i] = process_clean_post(c.clean_stages, b, speech, v);
    }
    return peak;
}

void voice_pass(VoiceChain& c, std::size_t n) {
    const std::span<float> work(c.work.data(), n);
    const std::span<const float> clean(c.clean.data(), n);
    std::copy(clean.begin(), clean.end(), work.begin());
    if (c.vc) {
        // Fed from the cleaned input, so the meter shows the speaker's pitch and not the converted
        // one.
        for (float x : clean) push_pitch_sample(c.tracker, x);
        vc::process_vc_block(*c.vc, work);
    } else if (c.shifting) {
        process_psola(c.shifter, clean, work);
    } else {
        for (float x : clean) push_pitch_sample(c.tracker, x);
    }
    if (lpc_vocoder_active(c.vocoder)) process_lpc_vocoder(c.vocoder, work);
}

}  // namespace

std::unique_ptr<VoiceChain> build_voice_chain(std::uint32_t rate_hz) {
    auto c = std::make_unique<VoiceChain>();
    const float r = static_cast<float>(rate_hz);
    c->rate = r;
    c->shifter = new_psola_shifter(rate_hz);
    c->vocoder = new_lpc_vocoder(rate_hz);
    c->tracker = new_pitch_tracker(rate_hz);
    c->clean_stages = new_clean_stages(r);
    c->effects = new_effect_stages(r);
    // The ring must reach back over voice plus vocoder latency. The voice share is the shifter's
    // latency or 80 ms, whichever is larger: 3840 samples at 48000 Hz against the shifter's 1551.
    const auto dry_extra =
        std::max<std::uint64_t>(latency(c->shifter), static_cast<std::uint64_t>(0.08f * r));
    c->dry_delay = DelayRing(c->vocoder.latency() + dry_extra + 12);
    c->dry_coef = one_pole_coef(30.0f, r);
    c->gain_coef = one_pole_coef(30.0f, r);
    c->limiter_release = one_pole_coef(80.0f, r);
    c->meter.in_db = c->meter.out_db = -90.0f;
    return c;
}

void configure_voice_chain(VoiceChain& c, const CleanParams& clean,
                           const std::optional<VoiceParams>& voice) {
    const CleanParams p = clamp_clean_params(clean);
    // Taken before any stage changes; the comparison at the end depends on it.
    const std::uint64_t before = latency_parts(c).total();
    configure_denoiser(c, p);
    apply_clean_params(c.clean_stages, p);

    const VoiceParams v = sanitize_voice_params(voice.value_or(VoiceParams{}));
    // Must be set before configure_shifter, which reads it to keep the shifter off when no voice
    // is selected.
    c.has_voice = voice.has_value();
    configure_shifter(c, v);
    set_lpc_vocoder_params(c.vocoder, v.whisper, v.vocoder, v.vocoder_hz);
    apply_effect_params(c.effects, v, c.has_voice);

    c.gain_target = std::pow(10.0f, v.output_db / 20.0f);
    c.dry_target = v.dry;
    const bool first = !c.configured;
    // The first configuration jumps straight to its gain and dry mix; later ones glide there.
    if (first) {
        c.gain_cur = c.gain_target;
        c.dry_cur = c.dry_target;
        c.configured = true;
    }
    if (!first && latency_parts(c).total() != before) start_fade(c);
}

VcStreamPtr attach_vc_stream(VoiceChain& c, VcStreamPtr offered) {
    // A refused stream leaves the chain as it was, with no fade.
    if (offered && offered->engine_rate != static_cast<std::uint32_t>(c.rate)) return offered;
    const std::uint64_t old_voice = latency_parts(c).voice;
    VcStreamPtr taken = std::move(c.vc);
    c.vc = std::move(offered);
    if (c.vc) vc::reset_vc_stream(*c.vc);
    if (latency_parts(c).voice != old_voice) start_fade(c);
    return taken;
}

void run_voice_chain(VoiceChain& c, std::span<float> block) {
    // Samples past the limit are left as they came, since `clean` and `work` hold no more.
    const std::size_t n = std::min(block.size(), kVoiceBlockMax);
    block = block.first(n);
    const float in_peak = clean_pass(c, block);
    voice_pass(c, n);

    const LatencyParts lat = latency_parts(c);
    // The denoiser's delay is left out because `clean` has already passed through it. Adding it
    // would make the dry signal late.
    const std::uint64_t dry_back = lat.voice + lat.vocoder;
    // Must match the length set by start_fade, or the ramp would not begin at 0. The minimum of 1
    // avoids a division by zero.
    const std::uint32_t fade_n =
        std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::floor(0.01f * c.rate)));
    const EffectInputs fx_in{level_gate_in_use(c.clean_stages),
                             level_gate_reports_open(c.clean_stages)};
    const std::span<float> work(c.work.data(), n);
    // The effect stages read nothing of the output stage, so they can run over
    // the whole block first.
    process_effect_block(c.effects, work, fx_in);
    float out_peak = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float y = output_stage(c, i, work[i], dry_back, fade_n);
        work[i] = y;
        out_peak = std::max(out_peak, std::fabs(y));
    }
    std::copy(work.begin(), work.end(), block.begin());
    update_meter(c, n, in_peak, out_peak);
}

std::uint64_t latency_samples(const VoiceChain& c) { return latency_parts(c).total(); }

}  // namespace tulmo::engine
