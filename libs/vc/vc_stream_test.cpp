#include "vc/vc_stream.h"

#include <chrono>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "testsupport/alloc_hook.h"
#include "vc/testing/shared_model.h"

namespace tulmo::vc {
namespace {

std::vector<float> speechlike(std::size_t n, std::uint32_t rate, unsigned seed) {
    std::mt19937 g(seed);
    std::normal_distribution<float> d(0.0f, 0.02f);
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double f0 = 140.0 + 30.0 * std::sin(2 * M_PI * 1.5 * t);
        v[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * f0 * t) +
                                  0.1 * std::sin(2 * M_PI * 3 * f0 * t)) + d(g);
    }
    return v;
}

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
    bool any = false;
    for (float v : ref) {
        ASSERT_TRUE(std::isfinite(v));
        any = any || v != 0.0f;
    }
    EXPECT_TRUE(any);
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
    VcStream fresh = new_vc_stream(testing::copy_vc_model(s.model), 48000);
    EXPECT_EQ(run_in_pieces(s, x, 512), run_in_pieces(fresh, x, 512));
}

TEST(VcStream, F16AndF32FilesGiveIdenticalOutput) {
    testing::ModelGenOptions o;
    o.f16_representable = true;
    o.seed = 7;
    auto m32 = build_vc_model(testing::model_file_bytes(o));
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
        testsupport::AudioCallbackScope scope;
        std::size_t i = 0, k = 0;
        const std::size_t pieces[] = {1024, 1, 333, 1024, 480, 7, 1024, 1024};
        while (i < x.size()) {
            const std::size_t n = std::min(pieces[k++ % 8], x.size() - i);
            process_vc_block(s, std::span<float>(x).subspan(i, n));
            i += n;
        }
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
        VcStream s = new_vc_stream(std::move(m), spk ? 44100 : 16000);
        const auto out = run_in_pieces(s, speechlike(spk ? 44100 : 16000, spk ? 44100 : 16000, 6), 441);
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
    }
}

}  // namespace
}  // namespace tulmo::vc
