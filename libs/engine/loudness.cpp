#include "engine/loudness.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <ebur128.h>

namespace tulmo::engine {

using base::Error;
using base::fail;
using base::Result;

namespace {

struct MeterFree {
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using Meter = std::unique_ptr<ebur128_state, MeterFree>;

// libebur128 answers with codes only; these are its errors in words.
std::string meter_error(int code) {
    switch (code) {
        case EBUR128_ERROR_NOMEM:
            return "bellek yetersiz";
        case EBUR128_ERROR_INVALID_MODE:
            return "ölçer bu ölçüm için kurulmadı";
        case EBUR128_ERROR_INVALID_CHANNEL_INDEX:
            return "geçersiz kanal";
        case EBUR128_ERROR_NO_CHANGE:
            return "değişiklik yok";
        default:
            return fmt::format("ölçer hatası {}", code);
    }
}

}  // namespace

Result<LoudnessResult> measure_loudness(const DecodedAudio& audio) {
    const unsigned channels = audio.channels;
    const unsigned long rate = audio.sample_rate;
    Meter st(ebur128_init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
    if (!st) {
        // The meter refuses no channels, more than 64 and rates outside
        // 16 Hz … 2.8 MHz, and fails when out of memory; it does not say which.
        return fail(Error("ses yüksekliği ölçeri kurulamadı",
                          fmt::format("{} kanal, {} Hz için ölçer kurulamadı (geçersiz biçim ya "
                                      "da bellek yetersiz)",
                                      channels, rate)));
    }
    const std::size_t frames = audio.frames();
    if (frames > 0) {
        const int rc = ebur128_add_frames_float(st.get(), audio.samples.data(), frames);
        if (rc != EBUR128_SUCCESS)
            return fail(Error("örnekler ölçere eklenemedi", meter_error(rc)));
    }
    // One gating block is 400 ms: a shorter sound is padded with silence so
    // that it is measured over one block rather than not at all.
    const std::size_t block = std::size_t(rate) * 4 / 10;
    if (frames < block) {
        const std::vector<float> silence((block - frames) * channels, 0.0f);
        const int rc = ebur128_add_frames_float(st.get(), silence.data(), block - frames);
        if (rc != EBUR128_SUCCESS)
            return fail(Error("sessizlik ölçere eklenemedi", meter_error(rc)));
    }

    LoudnessResult out;
    // −HUGE_VAL when nothing passes the gates (digital silence, for one).
    int rc = ebur128_loudness_global(st.get(), &out.lufs);
    if (rc != EBUR128_SUCCESS) return fail(Error("entegre ses yüksekliği", meter_error(rc)));
    for (unsigned ch = 0; ch < channels; ++ch) {
        double peak = 0.0;
        rc = ebur128_true_peak(st.get(), ch, &peak);
        if (rc != EBUR128_SUCCESS) return fail(Error("gerçek tepe", meter_error(rc)));
        out.true_peak = std::max(out.true_peak, peak);
    }
    return out;
}

MicCheckResult analyze_mic_check(const MicCheckInput& x) {
    MicCheckResult r;
    auto& notes = r.notes;
    if (x.speech_secs < 2.0f) notes.emplace_back("little_speech");

    float denoise, preserve, gate_depth;
    if (x.snr_db >= 45.0f) {
        notes.emplace_back("quiet_room");
        denoise = 0.55f, preserve = 0.55f, gate_depth = 0.6f;
    } else if (x.snr_db >= 30.0f) {
        denoise = 0.75f, preserve = 0.45f, gate_depth = 0.8f;
    } else if (x.snr_db >= 20.0f) {
        denoise = 0.9f, preserve = 0.35f, gate_depth = 1.0f;
    } else {
        notes.emplace_back("noisy");
        denoise = 1.0f, preserve = 0.2f, gate_depth = 1.0f;
    }

    // The rumble cut sits below the speaker's fundamental.
    float low_cut = x.f0_hz <= 0.0f ? 80.0f : std::clamp(0.62f * x.f0_hz, 65.0f, 140.0f);
    float body, warmth;
    if (x.low_db > 3.0f) {
        notes.emplace_back("boomy");
        low_cut = std::min(low_cut + 20.0f, 160.0f);
        body = 0.0f, warmth = 0.1f;
    } else if (x.low_db < -8.0f) {
        notes.emplace_back("thin");
        body = 0.45f, warmth = 0.4f;
    } else {
        body = 0.2f, warmth = 0.2f;
    }

    float clarity;
    if (x.presence_db < -12.0f) {
        notes.emplace_back("dull");
        clarity = 0.6f;
    } else if (x.presence_db < -6.0f) {
        clarity = 0.4f;
    } else {
        clarity = 0.2f;
    }

    float deesser;
    if (x.sibilance_db > -8.0f) {
        notes.emplace_back("sibilant");
        deesser = 0.65f;
    } else if (x.sibilance_db > -13.0f) {
        deesser = 0.4f;
    } else {
        deesser = 0.2f;
    }

    float boost = 0.0f;
    if (x.clipped) {
        notes.emplace_back("clipping");
    } else if (x.speech_secs >= 2.0f) {
        // Lift the speech towards −20 dBFS in whole dB, at most 30.
        boost = std::min(std::round(std::max(-20.0f - x.speech_db, 0.0f)), 30.0f);
        if (boost < 2.0f) boost = 0.0f;
        if (boost >= 6.0f) notes.emplace_back("quiet_mic");
    }
    if (notes.empty() || (notes.size() == 1 && notes[0] == "quiet_room"))
        notes.emplace_back("good");

    CleanParams c;
    c.denoise = denoise;
    c.preserve = preserve;
    c.gate_depth = gate_depth;
    c.voice_gate_sensitivity = x.speech_db < -38.0f ? 0.65f : 0.5f;
    c.gate_db = -90.0f;
    c.low_cut_hz = 5.0f * std::round(low_cut / 5.0f);
    c.body = body;
    c.warmth = warmth;
    c.clarity = clarity;
    c.deesser = deesser;
    c.leveler = x.spread_db > 14.0f ? 0.6f : (x.spread_db > 9.0f ? 0.45f : 0.3f);
    c.eq = {};
    c.engine = CleanEngine::Ai;
    c.voice_gate = x.noise_db > -68.0f;
    r.clean = clamp_clean_params(c);
    r.gain_db = boost;
    return r;
}

}  // namespace tulmo::engine
