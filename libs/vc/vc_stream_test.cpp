/*
 * Runs complete streams over synthetic and spoken signals and checks latency, repeatability,
 * allocation and finite output. Where two runs must agree exactly, both start from equal models
 * and get the same input, so a difference comes from the one thing varied: block size, a reset or
 * the file's number format. The kernel comparison works below the stream, calling the model step
 * directly and allowing a small relative error. The speech test needs the espeak-ng program on the
 * machine.
 */
#include "vc/vc_stream.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "vc/testing/shared_model.h"

#include "testsupport/alloc_hook.h"

namespace tulmo::vc {
namespace {

// A swept tone with its third harmonic plus noise. The noise generator is seeded, so equal
// arguments give equal signals.
std::vector<float> speechlike(std::size_t n, std::uint32_t rate, unsigned seed) {
    std::mt19937 g(seed);
    std::normal_distribution<float> d(0.0f, 0.02f);
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double f0 = 140.0 + 30.0 * std::sin(2 * M_PI * 1.5 * t);
        v[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * f0 * t) +
                                  0.1 * std::sin(2 * M_PI * 3 * f0 * t)) +
               d(g);
    }
    return v;
}

// The by-value copy is the buffer that gets overwritten in place and is then returned. The last
// piece may be shorter.
std::vector<float> run_in_pieces(VcStream& s, std::vector<float> x, std::size_t piece) {
    for (std::size_t i = 0; i < x.size(); i += piece)
        process_vc_block(s, std::span<float>(x).subspan(i, std::min(piece, x.size() - i)));
    return x;
}

TEST(VcStream, LatencyAndPrefill) {
    VcStream a = new_vc_stream(testing::shared_model(), 48000);
    EXPECT_EQ(vc_stream_latency(a), 2250u);
    EXPECT_EQ(a.prefill, 488u);
    VcStream b = new_vc_stream(testing::shared_model(), 44100);
    EXPECT_EQ(vc_stream_latency(b), 2069u);
    auto out = run_in_pieces(a, speechlike(1024, 48000, 1), 1024);
    // The 488 pre-filled zeros (480 + 8) come out before any model output.
    for (std::size_t i = 0; i < 488; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    // An empty block changes nothing.
    const auto before = a.output_fifo.size();
    const auto in_before = a.input_fifo.size();
    process_vc_block(a, {});
    EXPECT_EQ(a.output_fifo.size(), before);
    EXPECT_EQ(a.input_fifo.size(), in_before);
}

TEST(VcStream, BlockSizesGiveIdenticalOutput) {
    const auto x = speechlike(48000 * 3 / 4, 48000, 2);
    VcStream ref_s = new_vc_stream(testing::shared_model(), 48000);
    const auto ref = run_in_pieces(ref_s, x, 1024);
    // Guards against a stream that only gives zeros, which would pass the equality checks below
    // for the wrong reason.
    bool any = false;
    for (float v : ref) {
        ASSERT_TRUE(std::isfinite(v));
        any = any || v != 0.0f;
    }
    EXPECT_TRUE(any);
    // 8192 is above the 1024-sample block the buffers are sized for; the output must still be the
    // same.
    for (std::size_t piece : {std::size_t(1), std::size_t(480), std::size_t(8192)}) {
        VcStream s = new_vc_stream(testing::shared_model(), 48000);
        EXPECT_EQ(run_in_pieces(s, x, piece), ref) << piece;
    }
}

TEST(VcStream, ResetEqualsNewStreamFromCopyAtReset) {
    const auto x = speechlike(24000, 48000, 3);
    VcStream s = new_vc_stream(testing::shared_model(), 48000);
    run_in_pieces(s, x, 512);
    reset_vc_stream(s);
    // The model is copied after the reset, so both streams start from whatever state the reset
    // leaves in it.
    VcStream fresh = new_vc_stream(testing::copy_vc_model(s.model), 48000);
    EXPECT_EQ(run_in_pieces(s, x, 512), run_in_pieces(fresh, x, 512));
}

TEST(VcStream, F16AndF32FilesGiveIdenticalOutput) {
    testing::ModelGenOptions o;
    o.f16_representable = true;
    o.seed = 7;
    auto m32 = build_vc_model(testing::model_file_bytes(o));
    // The only option that differs between the two files; seed and f16_representable are the same
    // for both.
    o.f16 = true;
    auto m16 = build_vc_model(testing::model_file_bytes(o));
    ASSERT_TRUE(m32) << m32.error().text();
    ASSERT_TRUE(m16) << m16.error().text();
    const auto x = speechlike(16000, 48000, 4);
    VcStream a = new_vc_stream(std::move(*m32), 48000);
    VcStream b = new_vc_stream(std::move(*m16), 48000);
    EXPECT_EQ(run_in_pieces(a, x, 480), run_in_pieces(b, x, 480));
}

TEST(VcStream, ProcessingAllocatesNothing) {
    VcStream s = new_vc_stream(testing::shared_model(), 48000);
    auto x = speechlike(48000, 48000, 5);
    testsupport::reset_audio_callback_alloc_counts();
    {
        // Stream and signal are created before the scope opens, so their allocations are not
        // counted.
        testsupport::AudioCallbackScope scope;
        std::size_t i = 0, k = 0;
        // Mixed sizes up to the 1024 limit, so that step boundaries fall at varying places within
        // a block.
        const std::size_t pieces[] = {1024, 1, 333, 1024, 480, 7, 1024, 1024};
        while (i < x.size()) {
            const std::size_t n = std::min(pieces[k++ % 8], x.size() - i);
            process_vc_block(s, std::span<float>(x).subspan(i, n));
            i += n;
        }
        // The reset and the block after it are held to the same rule, as they run on the
        // microphone thread too.
        reset_vc_stream(s);
        process_vc_block(s, std::span<float>(x).first(1024));
    }
    const auto c = testsupport::audio_callback_alloc_counts();
    EXPECT_EQ(c.allocs, 0u);
    EXPECT_EQ(c.frees, 0u);
}

TEST(VcStream, EachSpeakerGivesFiniteOutputAtOtherRates) {
    for (std::uint64_t spk : {0u, 1u}) {
        VcModel m = testing::shared_model();
        ASSERT_TRUE(select_speaker(m, spk));
        m.pitch_shift = 5.0f;
        m.formant_shift = 1.0f;
        // Speaker 0 runs at 16000 Hz, where the input ratio is 1, and speaker 1 at 44100 Hz, where
        // the ratios are not whole numbers.
        VcStream s = new_vc_stream(std::move(m), spk ? 44100 : 16000);
        const auto out =
            run_in_pieces(s, speechlike(spk ? 44100 : 16000, spk ? 44100 : 16000, 6), 441);
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
    }
}

}  // namespace
}  // namespace tulmo::vc

namespace tulmo::vc {
namespace {

#ifdef TULMO_TEST_HOOKS
struct Analysis {
    // One entry per 160-sample step.
    std::vector<std::vector<float>> phone, logits;
};

Analysis analyse(const std::vector<float>& x16k) {
    VcModel m = testing::shared_model();
    reset_vc_model(m);
    Analysis a;
    std::vector<float> out(240), logits(448);
    // Only whole steps are analysed; a shorter tail is dropped.
    for (std::size_t i = 0; i + 160 <= x16k.size(); i += 160) {
        vc_infer_step(m, std::span<const float>(x16k).subspan(i, 160), out);
        a.phone.push_back(m.phone_encoder.output);
        // Recomputes the pitch logits from the backbone output the step left behind, one value for
        // each of the 448 pitch bins.
        linear_forward(m.pitch_estimator.head, m.pitch_estimator.backbone_out, logits);
        a.logits.push_back(logits);
    }
    return a;
}

void expect_relative(const std::vector<std::vector<float>>& a,
                     const std::vector<std::vector<float>>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t s = 0; s < a.size(); ++s) {
        // The largest difference in a step is measured against that step's largest value, so tiny
        // elements do not need the same relative accuracy. The 1e-6 start keeps the limit above
        // zero when a step is all zeros.
        double scale = 1e-6, diff = 0;
        for (std::size_t i = 0; i < a[s].size(); ++i) {
            scale = std::max(scale, double(std::fabs(a[s][i])));
            diff = std::max(diff, double(std::fabs(a[s][i] - b[s][i])));
        }
        ASSERT_LE(diff, 1e-4 * scale) << what << " step " << s;
    }
}

TEST(VcKernels, The128BitKernelAgreesWithTheFastOne) {
    const auto x = speechlike(16000, 16000, 9);  // 100 steps
    const Analysis fast = analyse(x);
    // The switch outlives this call, so it is turned off again before the comparisons, where a
    // failure could not leave it on for later tests.
    force_dot_128_for_tests(true);
    const Analysis narrow = analyse(x);
    force_dot_128_for_tests(false);
    expect_relative(fast.phone, narrow.phone, "phone");
    expect_relative(fast.logits, narrow.logits, "logits");
}
#endif

// Spoken text from espeak-ng, read from its WAV output (16-bit mono).
std::vector<float> espeak(const std::string& text, std::uint32_t& rate) {
    platform::SpawnOptions o;
    o.argv = {"espeak-ng", "-v", "tr", "--stdout", text};
    o.stderr_mode = platform::StdioMode::null;
    o.stdout_mode = platform::StdioMode::capture;
    auto run = platform::run_captured(o, 60000);
    // A canonical WAV header takes 44 bytes, so shorter output holds no samples. On failure the
    // result is empty and rate is left untouched.
    if (!run || run->status != 0 || run->output.size() < 44) return {};
    const std::string& bytes = run->output;
    // The sample rate is the 32-bit little-endian field at byte 24 of the header.
    std::memcpy(&rate, bytes.data() + 24, 4);
    std::vector<float> s;
    // The bound i + 1 drops an odd last byte instead of reading past the end.
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
        std::int16_t v;
        std::memcpy(&v, bytes.data() + i, 2);
        // Maps the 16-bit range to [-1, 1).
        s.push_back(v / 32768.0f);
    }
    return s;
}

TEST(VcStream, SpeechWithEachSpeakerStaysFinite) {
    std::uint32_t rate = 0;
    auto speech = espeak(
        "Merhaba. Bugün hava çok güzel, parka gidip biraz yürüyüş yapalım mı? Akşam da "
        "arkadaşlarla buluşup yemek yiyeceğiz. Sonra eve dönüp dinleneceğim.",
        rate);
    // Must come before the loop that repeats the speech: an empty vector would never grow.
    ASSERT_FALSE(speech.empty()) << "espeak-ng gave no speech";
#ifdef TULMO_SANITIZE
    const std::size_t seconds = 1;  // the sanitizer build is slow; the paths are the same
#else
    const std::size_t seconds = 10;
#endif
    while (speech.size() < seconds * rate)
        speech.insert(speech.end(), speech.begin(), speech.end());
    speech.resize(seconds * rate);
    for (std::uint64_t spk : {0u, 1u}) {
        VcModel m = testing::shared_model();
        ASSERT_TRUE(select_speaker(m, spk));
        // The stream runs at the rate espeak-ng reported, so the speech goes in without a separate
        // conversion.
        VcStream s = new_vc_stream(std::move(m), rate);
        const auto out = run_in_pieces(s, speech, 1024);
        for (float v : out) ASSERT_TRUE(std::isfinite(v)) << spk;
    }
}

}  // namespace
}  // namespace tulmo::vc
