// The voice chain: its latency for each engine and stage, the fade-in after a
// latency change, the input and output guards, stream attachment, block-size
// independence, and that its steady path never touches the heap.

#include "engine/voice/voice_chain.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/voice/presets.h"
#include "engine/voice/testing/voice_fakes.h"
#include "engine/voice/testing/voice_signals.h"
#include "vc/testing/shared_model.h"

#include "testsupport/alloc_hook.h"

namespace tulmo::engine {
namespace {

// An unknown id fails the test but still returns default settings, so the caller runs on.
VoiceParams preset(std::string_view id) {
    for (const VoicePreset& p : builtin_voice_presets())
        if (p.id == id) return p.params;
    ADD_FAILURE() << id;
    return {};
}

CleanParams light_denoise(float amount, CleanEngine engine) {
    CleanParams c;
    c.denoise = amount;
    c.engine = engine;
    return c;
}

// Feeds 10 ms blocks at 48000 Hz by default; the last block may be shorter.
void run_all(VoiceChain& c, std::vector<float>& x, std::size_t block = 480) {
    for (std::size_t i = 0; i < x.size(); i += block)
        run_voice_chain(c, std::span<float>(x).subspan(i, std::min(block, x.size() - i)));
}

float latency_ms(const CleanParams& clean, const std::optional<VoiceParams>& voice) {
    auto c = build_voice_chain(48000);
    configure_voice_chain(*c, clean, voice);
    std::vector<float> x(480, 0.0f);
    // One silent block is needed because only a run writes the latency into the meter.
    run_voice_chain(*c, x);
    return c->meter.latency_ms;
}

TEST(VoiceChain, LatencyFollowsItsStages) {
    const CleanParams studio = recommended_clean_params();
    // The rows with these settings are meant to take the path from the ai engine to the light one,
    // so the engine is pinned here.
    ASSERT_EQ(studio.engine, CleanEngine::Ai);
    const std::uint64_t spawns = deepfilter_spawn_count();
    struct Row {
        CleanParams clean;
        std::optional<VoiceParams> voice;
        float ms;
    };
    // The delays add up. At 48000 Hz the light engine and the vocoder take 960 samples (20 ms)
    // each and the shifter 1551 (32.3125 ms), so light engine plus shifter is 2511 samples, or
    // 52.3125 ms.
    const Row rows[] = {
        {light_denoise(0.5f, CleanEngine::Light), std::nullopt, 20.0f},
        // No ai engine on this platform: the light one, with its latency.
        {light_denoise(0.5f, CleanEngine::Ai), std::nullopt, 20.0f},
        {CleanParams{}, preset("vocoder"), 20.0f},
        {studio, preset("vocoder"), 40.0f},
        {studio, preset("chipmunk"), 52.3125f},
        {CleanParams{}, preset("chipmunk"), 32.3125f},
        {CleanParams{}, std::nullopt, 0.0f},
    };
    for (const Row& r : rows) EXPECT_FLOAT_EQ(latency_ms(r.clean, r.voice), r.ms) << r.ms;
    EXPECT_EQ(deepfilter_spawn_count(), spawns);
}

TEST(VoiceChain, NoEnhancerNeverStartsAWorker) {
    const std::uint64_t spawns = deepfilter_spawn_count();
    auto c = build_voice_chain(48000);
    std::vector<float> x = testing::seeded_noise(4800, 1, 0.1f);
    configure_voice_chain(*c, light_denoise(0.8f, CleanEngine::Ai), std::nullopt);
    run_all(*c, x);
    // Both requests end up on the light engine, so moving between them must not start a worker
    // either.
    configure_voice_chain(*c, light_denoise(0.8f, CleanEngine::Light), std::nullopt);
    configure_voice_chain(*c, light_denoise(0.6f, CleanEngine::Ai), std::nullopt);
    run_all(*c, x);
    EXPECT_FALSE(c->meter.ai_active);
    EXPECT_EQ(c->meter.ai_misses, 0u);
    EXPECT_EQ(c->meter.ai_overloads, 0u);
    EXPECT_EQ(deepfilter_spawn_count(), spawns);
}

TEST(VoiceChain, WithAnEnhancerAiIs50msAndSwitchingToLightFadesIn) {
    auto script = std::make_shared<testing::FakeEnhancerScript>();
    // Declared before the chain, so it is destroyed after it and covers the chain's whole life.
    testing::FakeEnhancerScope enh(script);
    auto c = build_voice_chain(48000);
    configure_voice_chain(*c, light_denoise(0.5f, CleanEngine::Ai), std::nullopt);
    std::vector<float> x = testing::sine_wave(200, 48000, 960, 0.3f);
    run_all(*c, x);
    // 2400 samples at 48000 Hz.
    EXPECT_FLOAT_EQ(c->meter.latency_ms, 50.0f);
    const Denoiser* before = c->denoiser.get();
    configure_voice_chain(*c, light_denoise(0.5f, CleanEngine::Light), std::nullopt);
    // The same object must survive the switch, only without its worker.
    EXPECT_EQ(c->denoiser.get(), before);
    EXPECT_FALSE(c->denoiser->worker);
    // Going from 50 ms to 20 ms changes the total latency, which starts a full fade.
    EXPECT_EQ(c->fade_left, 480u);
    run_all(*c, x);
    EXPECT_FLOAT_EQ(c->meter.latency_ms, 20.0f);
}

TEST(VoiceChain, FirstSampleAfterALatencyChangeIsSilentAndRampsOver480) {
    auto c = build_voice_chain(48000);
    configure_voice_chain(*c, CleanParams{}, std::nullopt);
    std::vector<float> x(4800, 0.5f);
    run_all(*c, x);  // the DC blocker settles toward 0; only the ramp matters
    configure_voice_chain(*c, CleanParams{}, preset("vocoder"));
    EXPECT_EQ(c->fade_left, 480u);
    // No block has run since the last call, so the count would read 480 after a restart too; what
    // this pins is that repeating the settings leaves a pending fade intact.
    configure_voice_chain(*c, CleanParams{}, preset("vocoder"));
    EXPECT_EQ(c->fade_left, 480u);  // same settings: no new fade
    std::vector<float> y = testing::sine_wave(300, 48000, 2400, 0.3f);
    const std::vector<float> in = y;
    // 1024 samples are longer than the fade, so it begins and ends within this one block.
    run_voice_chain(*c, std::span<float>(y).first(1024));
    // The first factor is 1 - 480/480, so the sample is exactly zero whatever the input.
    EXPECT_EQ(y[0], 0.0f);
    EXPECT_EQ(c->fade_left, 0u);
}

TEST(VoiceChain, GuardsInputAndOutput) {
    auto c = build_voice_chain(48000);
    auto ref = build_voice_chain(48000);
    configure_voice_chain(*c, CleanParams{}, std::nullopt);
    configure_voice_chain(*ref, CleanParams{}, std::nullopt);
    // Each non-finite sample is replaced by 0 before the filter state is touched, so the 0.1 that
    // follows must come out as it does from the chain fed with zeros.
    std::vector<float> x{std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 0.1f};
    std::vector<float> r{0.0f, 0.0f, 0.0f, 0.1f};
    run_voice_chain(*c, x);
    run_voice_chain(*ref, r);
    EXPECT_EQ(x, r);
    // Input is limited to 4, so 10 and 4 have to give the same output. Both chains carry equal
    // state from the block before, which makes an exact comparison possible.
    std::vector<float> loud{10.0f}, four{4.0f};
    run_voice_chain(*c, loud);
    run_voice_chain(*ref, four);
    EXPECT_EQ(loud, four);
    EXPECT_LE(std::fabs(loud[0]), 0.891f);
    // With no samples both peaks are zero, and both levels must read -180 dB rather than minus
    // infinity.
    std::vector<float> empty;
    run_voice_chain(*c, empty);
    EXPECT_EQ(c->meter.out_db, -180.0f);
    EXPECT_EQ(c->meter.in_db, -180.0f);
}

TEST(VoiceChain, NeutralChainIsTheDcBlockedInput) {
    auto c = build_voice_chain(48000);
    configure_voice_chain(*c, CleanParams{}, std::nullopt);
    std::vector<float> x = testing::seeded_noise(3000, 2, 0.5f);
    std::vector<float> want(x.size());
    float x1 = 0, y1 = 0;
    // The same filter as in the chain, written in the same order of operations, because the
    // results are compared bit for bit. That can hold only while gain and limiter stay at exactly
    // 1.
    for (std::size_t i = 0; i < x.size(); ++i) {
        want[i] = x[i] - x1 + 0.9995f * y1;
        x1 = x[i];
        y1 = want[i];
    }
    run_all(*c, x, 1000);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(x[i], want[i]) << i;
}

TEST(VoiceChain, OtherRatesHaveNoDenoiser) {
    auto c = build_voice_chain(44100);
    // Full noise removal and the voice gate both ask for the denoiser; the rate alone must keep it
    // away.
    CleanParams p = light_denoise(1.0f, CleanEngine::Light);
    p.voice_gate = true;
    configure_voice_chain(*c, p, std::nullopt);
    EXPECT_FALSE(c->denoiser);
    std::vector<float> x = testing::sine_wave(200, 44100, 4410, 0.2f);
    run_all(*c, x);
    EXPECT_EQ(c->meter.speech, 0.0f);
    EXPECT_EQ(c->meter.latency_ms, 0.0f);
}

TEST(VoiceChain, StreamForAnotherRateIsHandedBack) {
    auto c = build_voice_chain(48000);
    // The shifter is active here, so the chain starts out with a latency of 1551 samples.
    configure_voice_chain(*c, CleanParams{}, preset("chipmunk"));
    auto s44 =
        std::make_unique<vc::VcStream>(vc::new_vc_stream(vc::testing::shared_model(), 44100));
    // Kept to prove that the very stream offered comes back, not merely some stream.
    vc::VcStream* raw = s44.get();
    auto back = attach_vc_stream(*c, std::move(s44));
    EXPECT_EQ(back.get(), raw);
    EXPECT_FALSE(c->vc);
    EXPECT_EQ(c->fade_left, 0u);

    auto s48 =
        std::make_unique<vc::VcStream>(vc::new_vc_stream(vc::testing::shared_model(), 48000));
    // Nothing was attached before, so nothing is handed back.
    EXPECT_FALSE(attach_vc_stream(*c, std::move(s48)));
    // The stream replaces the shifter in the latency, 1551 samples becoming 2250 (46.875 ms), and
    // that starts the fade.
    EXPECT_EQ(c->fade_left, 480u);
    std::vector<float> x = testing::sine_wave(200, 48000, 1024, 0.2f);
    run_voice_chain(*c, x);
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_FLOAT_EQ(c->meter.latency_ms, 46.875f);
    EXPECT_TRUE(attach_vc_stream(*c, nullptr));  // detached: the caller frees it
    // With the stream gone the shifter, still configured, counts again.
    EXPECT_FLOAT_EQ(float(latency_samples(*c)), 1551.0f);
}

TEST(VoiceChain, AnyBlockSplitGivesTheSameOutput) {
    const auto x = testing::speech("en-us", 40);
    // At most 96000 samples, two seconds at 48000 Hz.
    const std::vector<float> part(x.begin(), x.begin() + std::min<std::size_t>(x.size(), 96000));
    const VoiceParams p = preset("stadium");
    const CleanParams clean = light_denoise(0.5f, CleanEngine::Light);
    EXPECT_TRUE(testing::block_size_independent(
        [&] {
            // A fresh chain is built on each call, so no filter or delay state leaks from one
            // split into the next. The shared pointer lets the returned lambda be copied, which a
            // captured unique pointer would forbid.
            auto c = std::shared_ptr<VoiceChain>(build_voice_chain(48000));
            configure_voice_chain(*c, clean, p);
            // Blocks never exceed 1024: the caller splits longer ones.
            return [c](std::span<float> b) {
                for (std::size_t i = 0; i < b.size(); i += kVoiceBlockMax)
                    run_voice_chain(*c, b.subspan(i, std::min(kVoiceBlockMax, b.size() - i)));
            };
        },
        part));
}

TEST(VoiceChainAlloc, SteadyPathTouchesNoHeap) {
    const auto speech = testing::speech("en-us", 40);
    const CleanParams clean = light_denoise(0.5f, CleanEngine::Light);
    // Two chains cover different paths: this one runs a voice preset without a stream, the other a
    // conversion stream.
    auto c = build_voice_chain(48000);
    configure_voice_chain(*c, clean, preset("stadium"));
    auto ai = build_voice_chain(48000);
    configure_voice_chain(*ai, recommended_clean_params(), VoiceParams{});
    attach_vc_stream(
        *ai, std::make_unique<vc::VcStream>(vc::new_vc_stream(vc::testing::shared_model(), 48000)));
    std::vector<float> block(480);
    auto feed = [&](VoiceChain& chain, std::size_t blocks) {
        for (std::size_t b = 0; b < blocks; ++b) {
            // The speech is repeated from its start when it runs out.
            for (std::size_t i = 0; i < 480; ++i) block[i] = speech[(b * 480 + i) % speech.size()];
            run_voice_chain(chain, block);
        }
    };
    // A hundred blocks, one second, run before counting, so whatever is set up on first use stays
    // out of the result.
    feed(*c, 100);
    feed(*ai, 100);
    testsupport::reset_audio_callback_alloc_counts();
    {
        // Counting covers the chains' runs only: 1000 blocks each, with `block` allocated
        // beforehand. Frees are checked as well, since releasing memory can stall the audio thread
        // just as allocating can.
        testsupport::AudioCallbackScope scope;
        feed(*c, 1000);
        feed(*ai, 1000);
    }
    const auto counts = testsupport::audio_callback_alloc_counts();
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
}

}  // namespace
}  // namespace tulmo::engine
