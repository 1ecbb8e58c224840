#include "engine/loudness.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <ebur128.h>

#include "engine/true_peak.h"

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
    // The meter gives the loudness; the true peak, the same figure the
    // meter's own true-peak mode gives, is taken beside it in a quarter of
    // the time.
    Meter st(ebur128_init(channels, rate, EBUR128_MODE_I));
    if (!st) {
        // The meter refuses no channels, more than 64 and rates outside
        // 16 Hz … 2.8 MHz, and fails when out of memory; it does not say which.
        return fail(Error("ses yüksekliği ölçeri kurulamadı",
                          fmt::format("{} kanal, {} Hz için ölçer kurulamadı (geçersiz biçim ya "
                                      "da bellek yetersiz)",
                                      channels, rate)));
    }
    TruePeakMeter peak(channels, audio.sample_rate);
    const std::size_t frames = audio.frames();
    if (frames > 0) {
        const int rc = ebur128_add_frames_float(st.get(), audio.samples.data(), frames);
        if (rc != EBUR128_SUCCESS)
            return fail(Error("örnekler ölçere eklenemedi", meter_error(rc)));
        peak.add(audio.samples.data(), frames);
    }
    // One gating block is 400 ms: a shorter sound is padded with silence so
    // that it is measured over one block rather than not at all.
    const std::size_t block = std::size_t(rate) * 4 / 10;
    if (frames < block) {
        const std::vector<float> silence((block - frames) * channels, 0.0f);
        const int rc = ebur128_add_frames_float(st.get(), silence.data(), block - frames);
        if (rc != EBUR128_SUCCESS)
            return fail(Error("sessizlik ölçere eklenemedi", meter_error(rc)));
        peak.add(nullptr, block - frames);
    }

    LoudnessResult out;
    // −HUGE_VAL when nothing passes the gates (digital silence, for one).
    int rc = ebur128_loudness_global(st.get(), &out.lufs);
    if (rc != EBUR128_SUCCESS) return fail(Error("entegre ses yüksekliği", meter_error(rc)));
    for (unsigned ch = 0; ch < channels; ++ch)
        out.true_peak = std::max(out.true_peak, peak.peak(ch));
    return out;
}

}  // namespace tulmo::engine
