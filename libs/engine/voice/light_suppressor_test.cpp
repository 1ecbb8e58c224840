// The two adaptors behind the light suppressor. speexdsp's: its exact frame
// delay, its attenuation of steady noise, and how its speech probability
// separates espeak speech from quiet white noise. WebRTC's (the light engine):
// its delay, steady white and pink noise through the stage, and its
// probability in the pauses of speech in noise.

#include "engine/voice/light_suppressor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "engine/voice/denoiser.h"
#include "engine/voice/testing/noisy_speech.h"
#include "engine/voice/testing/voice_signals.h"

namespace tulmo::engine {
namespace {

constexpr std::size_t kFrame = 480;

double rms_db(const std::vector<float>& x, std::size_t from, std::size_t n) {
    double s = 0;
    for (std::size_t i = from; i < from + n; ++i) s += double(x[i]) * x[i];
    return 10.0 * std::log10(std::max(s / double(n), 1e-20));
}

// Speech scaled to about -20 dBFS RMS over its loud frames, with 2 s of
// silence before and after, then white noise of `noise_db` RMS added.
struct NoisySpeech {
    std::vector<float> clean, mixed;
};
NoisySpeech noisy_speech(double noise_db) {
    std::vector<float> s = testing::speech("en-us", 40);
    double sum = 0;
    std::size_t loud = 0;
    for (std::size_t f = 0; f + kFrame <= s.size(); f += kFrame)
        if (rms_db(s, f, kFrame) > -45) sum += std::pow(10.0, rms_db(s, f, kFrame) / 10), ++loud;
    const double now_db = 10 * std::log10(sum / double(std::max<std::size_t>(loud, 1)));
    const float g = float(std::pow(10.0, (-20.0 - now_db) / 20.0));
    NoisySpeech r;
    r.clean.assign(96000, 0.0f);
    for (float v : s) r.clean.push_back(v * g);
    r.clean.resize(r.clean.size() + 96000, 0.0f);
    r.clean.resize(r.clean.size() / kFrame * kFrame);
    // Uniform noise: RMS = amplitude / sqrt(3).
    const float amp = float(std::pow(10.0, noise_db / 20.0) * std::sqrt(3.0));
    const auto n = testing::seeded_noise(r.clean.size(), 99, amp);
    r.mixed = r.clean;
    for (std::size_t i = 0; i < n.size(); ++i) r.mixed[i] += n[i];
    return r;
}

std::vector<float> probabilities(const std::vector<float>& x) {
    auto sup = new_speex_suppressor(true);
    std::vector<float> in(kFrame), out(kFrame), probs;
    for (std::size_t f = 0; f + kFrame <= x.size(); f += kFrame) {
        for (std::size_t i = 0; i < kFrame; ++i) in[i] = x[f + i] * 32768.0f;
        probs.push_back(sup->process(in, out));
    }
    return probs;
}

TEST(SpeexSuppressor, DenoiseOffDelaysByExactlyOneFrame) {
    auto sup = new_speex_suppressor(false);
    std::vector<float> in(kFrame, 0.0f), out(kFrame);
    std::vector<float> all;
    for (int f = 0; f < 4; ++f) {
        std::fill(in.begin(), in.end(), 0.0f);
        if (f == 0) in[7] = 12000.0f;
        const float p = sup->process(in, out);
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, 1.0f);
        all.insert(all.end(), out.begin(), out.end());
    }
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], i == 487 ? 12000.0f : 0.0f) << i;
}

TEST(SpeexSuppressor, InputBeyondSixteenBitsClipsOnlyItsCopy) {
    auto sup = new_speex_suppressor(false);
    std::vector<float> in(kFrame, 4.0f * 32768.0f), out(kFrame);
    in[0] = NAN;
    sup->process(in, out);
    sup->process(in, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 32767.0f);
    EXPECT_EQ(in[1], 4.0f * 32768.0f);
}

TEST(SpeexSuppressor, SteadyNoiseLosesTwentyDecibelsAfterOneSecond) {
    set_light_suppressor_maker([] { return new_speex_suppressor(true); });
    const float amp = float(std::pow(10.0, -40.0 / 20.0) * std::sqrt(3.0));
    const auto noise = testing::seeded_noise(48000 * 3, 5, amp);
    auto d = new_denoiser(true);
    std::vector<float> out(noise.size());
    for (std::size_t i = 0; i < noise.size(); ++i) out[i] = denoise_sample(*d, noise[i], 1.0f, 0);
    const double in_db = rms_db(noise, 48000, 96000);
    const double out_db = rms_db(out, 48000, 96000);
    set_light_suppressor_maker(nullptr);
    EXPECT_NEAR(in_db, -40.0, 0.5);
    EXPECT_LE(out_db, in_db - 20.0) << out_db;
}

TEST(SpeexSuppressor, SpeechProbabilitySeparatesSpeechFromQuietNoise) {
    const NoisySpeech s = noisy_speech(-60.0);
    const auto probs = probabilities(s.mixed);
    const std::size_t frames = probs.size();
    std::vector<double> level(frames);
    for (std::size_t f = 0; f < frames; ++f) level[f] = rms_db(s.clean, f * kFrame, kFrame);
    // Far from speech: no frame within 300 ms carries speech above -50 dBFS.
    auto far_from_speech = [&](std::size_t f) {
        const std::size_t lo = f >= 30 ? f - 30 : 0, hi = std::min(frames, f + 31);
        for (std::size_t k = lo; k < hi; ++k)
            if (level[k] > -50) return false;
        return true;
    };
    // The first second is the detector learning the room.
    constexpr std::size_t kWarmUp = 100;
    std::size_t loud = 0, loud_hi = 0, quiet = 0, quiet_lo = 0;
    for (std::size_t f = kWarmUp; f < frames; ++f) {
        if (level[f] > -26) {
            ++loud;
            loud_hi += probs[f] >= 0.6f;
        } else if (far_from_speech(f)) {
            ++quiet;
            quiet_lo += probs[f] < 0.3f;
        }
    }
    ASSERT_GT(loud, 50u);
    ASSERT_GT(quiet, 100u);
    EXPECT_GE(double(loud_hi), 0.95 * double(loud)) << loud_hi << "/" << loud;
    EXPECT_GE(double(quiet_lo), 0.95 * double(quiet)) << quiet_lo << "/" << quiet;

    // How the probability spreads when the room is louder (for the notes).
    const NoisySpeech n35 = noisy_speech(-35.0);
    const auto p35 = probabilities(n35.mixed);
    std::vector<float> speech35, pause35;
    for (std::size_t f = kWarmUp; f < p35.size(); ++f) {
        if (level[f] > -26) speech35.push_back(p35[f]);
        if (far_from_speech(f)) pause35.push_back(p35[f]);
    }
    auto q = [](std::vector<float> v, double at) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0f : v[std::size_t(at * double(v.size() - 1))];
    };
    std::printf("noise -35 dBFS: pauses p10 %.2f p50 %.2f p90 %.2f; speech p10 %.2f p50 %.2f\n",
                q(pause35, 0.1), q(pause35, 0.5), q(pause35, 0.9), q(speech35, 0.1),
                q(speech35, 0.5));
}

// The WebRTC light engine: its output lines up with the dry path one frame
// later, it takes steady noise down, and its probability keeps the pauses
// of speech in noise below the gate's close threshold.
namespace webrtc_engine {

std::vector<float> run_frames(LightSuppressor& sup, const std::vector<float>& x,
                              std::vector<float>* probs = nullptr) {
    std::vector<float> in(kFrame), out(kFrame), all;
    for (std::size_t f = 0; f + kFrame <= x.size(); f += kFrame) {
        for (std::size_t i = 0; i < kFrame; ++i) in[i] = x[f + i] * 32768.0f;
        const float p = sup.process(in, out);
        if (probs) probs->push_back(p);
        for (float v : out) all.push_back(v / 32768.0f);
    }
    return all;
}

TEST(WebRtcSuppressor, LoudVoiceComesOutOneFrameLater) {
    const auto x = testing::pulse_train(150, 48000, 48000 * 2, 0.3f);
    auto sup = new_webrtc_suppressor();
    sup->set_amount(0.1f);
    const auto y = run_frames(*sup, x);
    std::size_t best = 0;
    double best_c = -1;
    for (std::size_t lag = 200; lag <= 800; ++lag) {
        double c = 0, e = 0;
        for (std::size_t i = 24000; i + lag < y.size(); ++i)
            c += double(x[i]) * y[i + lag], e += double(y[i + lag]) * y[i + lag];
        const double n = c / std::sqrt(std::max(e, 1e-20));
        if (n > best_c) best_c = n, best = lag;
    }
    // Within a sample: the band split's delay is not whole at every
    // frequency.
    EXPECT_NEAR(double(best), 480.0, 1.0);
}

TEST(WebRtcSuppressor, SteadyNoiseThroughTheStageAfterOneSecond) {
    struct Case {
        bool pink;
        float amount;
        double at_least_db;
    };
    for (const Case c : {Case{false, 1.0f, 18.0}, Case{true, 1.0f, 15.0}, Case{false, 0.85f, 12.0},
                         Case{true, 0.85f, 12.0}}) {
        auto noise = testing::unit_noise(48000 * 3, c.pink, 5);
        for (float& v : noise) v *= 0.01f;  // -40 dBFS
        auto d = new_denoiser(true);
        std::vector<float> out(noise.size());
        for (std::size_t i = 0; i < noise.size(); ++i)
            out[i] = denoise_sample(*d, noise[i], c.amount, 0);
        const double drop = rms_db(noise, 48000, 96000) - rms_db(out, 48000, 96000);
        EXPECT_GE(drop, c.at_least_db) << (c.pink ? "pink" : "white") << " at " << c.amount;
    }
}

TEST(WebRtcSuppressor, PausesOfSpeechInNoiseStayUnderTheGatesCloseThreshold) {
    std::vector<float> s(96000, 0.0f);
    const auto words = testing::speech("en-us", 40);
    s.insert(s.end(), words.begin(), words.end());
    s.resize(s.size() + 96000, 0.0f);
    for (const bool pink : {false, true}) {
        const testing::NoisyMix m = testing::mix_noise(s, pink, 10.0);
        auto sup = new_webrtc_suppressor();
        std::vector<float> probs;
        run_frames(*sup, m.mixed, &probs);
        // The studio profile's gate closes under 0.33 and opens from 0.55.
        std::size_t pause = 0, pause_low = 0, speech = 0, speech_high = 0;
        for (std::size_t f = 100; f < probs.size(); ++f) {
            if (m.pause[f]) ++pause, pause_low += probs[f] < 0.33f;
            if (m.speech[f]) ++speech, speech_high += probs[f] >= 0.55f;
        }
        ASSERT_GT(pause, 100u);
        ASSERT_GT(speech, 100u);
        const char* noise = pink ? "pink" : "white";
        EXPECT_GE(double(pause_low), 0.95 * double(pause))
            << noise << " " << pause_low << "/" << pause;
        EXPECT_GE(double(speech_high), 0.8 * double(speech))
            << noise << " " << speech_high << "/" << speech;
    }
}

}  // namespace webrtc_engine
}  // namespace
}  // namespace tulmo::engine
