// The voice changer's shared state and the microphone thread's runner: the
// snapshot and its generation, busy locks, the AI voice selection, the chain
// in pieces, the analysis, the monitor, stream hand-over and the steady path
// under the allocation hook.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "engine/voice/testing/voice_signals.h"
#include "platform/testing/syscall_watch.h"
#include "vc/testing/shared_model.h"

#include "audio/mic_shared.h"
#include "audio/mic_voice.h"
#include "audio/voicefx/presets.h"
#include "settings/voice_settings.h"
#include "testsupport/alloc_hook.h"

namespace tulmo::core {
namespace {

engine::VcStreamPtr stream(std::uint32_t rate) {
    return std::make_unique<vc::VcStream>(vc::new_vc_stream(vc::testing::shared_model(), rate));
}

// The AI voice thread stays out of these tests: they play its part by hand.
std::shared_ptr<MicShared> shared_without_loader() {
    auto sh = mic_shared_new();
    sh->voice.ai->loader_started = true;
    return sh;
}

// Plays the chain thread's part: one block asks for a chain at `rate`, the
// chain is built, and the next block takes it.
void ready(VoiceRunner& r, MicShared& sh, std::uint32_t rate = 48000) {
    std::vector<float> quiet(rate / 100, 0.0f);
    sync_voice_chain(r, sh);
    process_voice_block(r, sh, rate, quiet);
    ASSERT_TRUE(prepare_voice_chain(sh));
    process_voice_block(r, sh, rate, quiet);
    ASSERT_TRUE(r.chain);
}

VoiceSettings voice_on(std::optional<std::string> effect) {
    VoiceSettings v = default_voice_settings();
    v.enabled = true;
    v.effect = std::move(effect);
    return v;
}

TEST(VoiceFxShared, SameSettingsTwiceRaiseTheGenerationOnce) {
    auto sh = shared_without_loader();
    const VoiceSettings v = voice_on("builtin:chipmunk");
    EXPECT_TRUE(apply_ai_voice_settings(*sh, v));
    EXPECT_FALSE(apply_ai_voice_settings(*sh, v));
    EXPECT_EQ(sh->voice.settings_generation.load(), 1u);
    VoiceFxSnapshot nan = voice_fx_snapshot(v);
    nan.params->pitch = NAN;
    EXPECT_TRUE(store_voice_snapshot(*sh, nan));
    EXPECT_TRUE(store_voice_snapshot(*sh, nan));  // a NaN never compares equal
}

TEST(VoiceFxShared, AiVoiceWithoutAnEntryIsAutomaticAndKeepsOnlyTheLowCut) {
    VoiceSettings v = voice_on("ai:3");
    v.clean.low_cut_hz = 90.0f;
    v.clean.denoise = 0.7f;
    v.ai_clean = false;
    const VoiceFxSnapshot s = voice_fx_snapshot(v);
    ASSERT_TRUE(s.ai);
    EXPECT_EQ(s.ai->speaker, 3u);
    EXPECT_FALSE(s.ai->pitch);
    EXPECT_EQ(s.ai->formant, 0.0f);
    EXPECT_EQ(s.ai->expressiveness, 1.0f);
    EXPECT_FALSE(s.params);
    CleanParams want = VoiceFxSnapshot::neutral_snapshot_clean();
    want.low_cut_hz = 90.0f;
    EXPECT_EQ(s.clean, want);
    v.ai_clean = true;
    EXPECT_EQ(voice_fx_snapshot(v).clean, v.clean);
}

TEST(VoiceRunner, ChangeMadeWhileTheLockIsBusyIsPickedUpLater) {
    auto sh = shared_without_loader();
    VoiceRunner r;
    std::vector<float> block(480, 0.0f);
    sync_voice_chain(r, *sh);
    process_voice_block(r, *sh, 48000, block);
    {
        std::lock_guard busy(sh->voice.settings_lock);
        VoiceFxSnapshot s;
        s.enabled = true;
        s.params = VoiceParams{.pitch = 5.0f};
        sh->voice.settings = s;
        sh->voice.settings_generation.fetch_add(1);
        sync_voice_chain(r, *sh);
        EXPECT_FALSE(r.settings.params);
    }
    sync_voice_chain(r, *sh);
    ASSERT_TRUE(r.settings.params);
    // The chain for the new settings comes from the chain thread.
    ASSERT_TRUE(prepare_voice_chain(*sh));
    process_voice_block(r, *sh, 48000, block);
    ASSERT_TRUE(r.chain_settings.params);
    EXPECT_TRUE(r.chain->shifting);
}

TEST(VoiceRunner, DisabledLeavesTheBlockUntouchedButMeters) {
    auto sh = shared_without_loader();
    VoiceRunner r;
    std::vector<float> x = engine::testing::sine_wave(220, 48000, 2500, 0.3f);
    const std::vector<float> in = x;
    ready(r, *sh);
    process_voice_block(r, *sh, 48000, x);
    EXPECT_EQ(x, in);
    EXPECT_GT(voice_meter_snapshot(*sh).in_db, -20.0f);
    // 2500 samples ran as 1024 + 1024 + 452: the chain (which takes at most
    // 1024 a call) saw the last one.
    EXPECT_EQ(r.chain->dc_x1, in.back());
}

TEST(VoiceRunner, AnalysisFailsAtOtherRatesAndCompletesAfterEightSeconds) {
    auto sh = shared_without_loader();
    {
        VoiceRunner r;
        start_voice_analysis(*sh, true);
        std::vector<float> x(441, 0.0f);
        process_voice_block(r, *sh, 44100, x);
        const VoiceAnalysis a = voice_analysis_status(*sh);
        ASSERT_TRUE(std::holds_alternative<VoiceAnalysisFailed>(a));
        EXPECT_EQ(std::get<VoiceAnalysisFailed>(a).reason, "rate");
        EXPECT_FALSE(sh->voice.analysis_running.load());
    }
    VoiceRunner r;
    start_voice_analysis(*sh, true);
    std::vector<float> x(480, 0.0f);
    for (int b = 0; b < 100; ++b) process_voice_block(r, *sh, 48000, x);  // 1 s
    VoiceAnalysis a = voice_analysis_status(*sh);
    ASSERT_TRUE(std::holds_alternative<VoiceAnalysisListening>(a));
    EXPECT_NEAR(std::get<VoiceAnalysisListening>(a).progress, 0.125f, 1e-4f);
    for (int b = 0; b < 700; ++b) process_voice_block(r, *sh, 48000, x);
    // Heard in full: the chain thread's pass publishes the result.
    EXPECT_TRUE(sh->voice.analysis_running.load());
    EXPECT_FALSE(r.analyzer);
    prepare_voice_chain(*sh);
    a = voice_analysis_status(*sh);
    ASSERT_TRUE(std::holds_alternative<VoiceAnalysisDone>(a));
    const VoiceMeasurements& m = std::get<VoiceAnalysisDone>(a).analysis;
    EXPECT_EQ(m.noise_db, -90.0f);
    EXPECT_EQ(m.speech_db, -90.0f);
    EXPECT_EQ(m.snr_db, 0.0f);
    EXPECT_EQ(m.f0_hz, 0.0f);
    EXPECT_EQ(m.speech_secs, 0.0f);
    EXPECT_FALSE(sh->voice.analysis_running.load());
}

TEST(VoiceRunner, MonitorAt16000PushesThreeSamplesPerInputSample) {
    auto sh = shared_without_loader();
    VoiceFxSnapshot s;
    s.monitor = true;
    store_voice_snapshot(*sh, s);
    VoiceRunner r;
    sync_voice_chain(r, *sh);
    ASSERT_TRUE(r.monitor);
    auto consumer = take_monitor_buffer(*sh);
    std::vector<float> x(160, 0.25f);
    process_voice_block(r, *sh, 16000, x);
    EXPECT_EQ(consumer.size(), 480u);
}

TEST(VoiceRunner, StreamForAnotherRateIsRetiredAndTheRequestStays) {
    auto sh = shared_without_loader();
    apply_ai_voice_settings(*sh, voice_on("ai:1"));
    VoiceRunner r;
    ready(r, *sh);
    std::vector<float> x(480, 0.0f);
    process_voice_block(r, *sh, 48000, x);
    EXPECT_EQ(sh->voice.ai->requested_rate.load(), 48000u);
    sh->voice.ai->posted = stream(44100);
    process_voice_block(r, *sh, 48000, x);
    EXPECT_FALSE(r.chain->vc);
    EXPECT_EQ(sh->voice.ai->retired.size(), 1u);
    EXPECT_EQ(sh->voice.ai->requested_rate.load(), 48000u);
}

TEST(VoiceRunner, SpeakerSevenOfThreeVoicesAndAutomaticPitch) {
    auto sh = shared_without_loader();
    apply_ai_voice_settings(*sh, voice_on("ai:7"));
    sh->voice.ai->voices = {AiVoiceInfo{.name = "a", .f0 = 100.0f},
                            AiVoiceInfo{.name = "b", .f0 = 150.0f},
                            AiVoiceInfo{.name = "c", .f0 = 220.0f, .formant = 0.5f}};
    VoiceRunner r;
    ready(r, *sh);
    std::vector<float> x(480, 0.0f);
    process_voice_block(r, *sh, 48000, x);
    sh->voice.ai->posted = stream(48000);
    process_voice_block(r, *sh, 48000, x);
    ASSERT_TRUE(r.chain->vc);
    EXPECT_EQ(sh->voice.ai->requested_rate.load(), 0u);
    EXPECT_TRUE(r.applied);
    EXPECT_EQ(r.voice_f0, 220.0f);
    // The generated model has 2 voices: index 7 selects the last one.
    EXPECT_EQ(r.chain->vc->model.speaker, 1u);
    // 220 Hz against the initial 125 Hz average: 10 semitones.
    EXPECT_FLOAT_EQ(r.applied_pitch, 10.0f);
    EXPECT_FLOAT_EQ(r.chain->vc->model.pitch_shift, 10.0f);
    EXPECT_FLOAT_EQ(r.chain->vc->model.formant_shift, 0.5f);
}

TEST(VoiceRunner, RateChangeHandsTheOldStreamToTheAiThread) {
    auto sh = shared_without_loader();
    apply_ai_voice_settings(*sh, voice_on("ai:0"));
    VoiceRunner r;
    ready(r, *sh);
    std::vector<float> x(480, 0.0f);
    sh->voice.ai->posted = stream(48000);
    process_voice_block(r, *sh, 48000, x);
    ASSERT_TRUE(r.chain->vc);
    const vc::VcStream* old = r.chain->vc.get();
    std::vector<float> y(441, 0.0f);
    process_voice_block(r, *sh, 44100, y);
    ASSERT_EQ(sh->voice.ai->retired.size(), 1u);
    EXPECT_EQ(sh->voice.ai->retired[0].get(), old);
    EXPECT_EQ(sh->voice.ai->requested_rate.load(), 44100u);
}

TEST(VoiceRunner, SteadyPathTouchesNoHeap) {
    const auto speech = engine::testing::speech("en-us", 40);
    for (const char* effect : {"builtin:stadium", "ai:1"}) {
        auto sh = shared_without_loader();
        VoiceSettings v = voice_on(effect);
        v.clean = CleanParams{};
        v.clean.denoise = 0.5f;
        v.clean.engine = engine::CleanEngine::Light;
        v.ai_clean = true;
        v.monitor = true;
        apply_ai_voice_settings(*sh, v);
        VoiceRunner r;
        auto consumer = take_monitor_buffer(*sh);
        std::vector<float> block(480);
        auto feed = [&](std::size_t blocks) {
            for (std::size_t b = 0; b < blocks; ++b) {
                for (std::size_t i = 0; i < 480; ++i)
                    block[i] = speech[(b * 480 + i) % speech.size()];
                sync_voice_chain(r, *sh);
                process_voice_block(r, *sh, 48000, block);
                float sink[480];
                consumer.pop_slice(sink);
            }
        };
        feed(2);
        ASSERT_TRUE(prepare_voice_chain(*sh));
        if (std::string_view(effect) == "ai:1") sh->voice.ai->posted = stream(48000);
        feed(100);
        if (std::string_view(effect) == "ai:1") {
            ASSERT_TRUE(r.chain->vc);
        }
        testsupport::reset_audio_callback_alloc_counts();
        {
            testsupport::AudioCallbackScope scope;
            feed(500);
        }
        // A switch: the new chain is taken, both run through the crossfade,
        // and the old one goes back, all without the heap.
        v.clean.denoise = 0.2f;
        apply_ai_voice_settings(*sh, v);
        ASSERT_TRUE(prepare_voice_chain(*sh));
        {
            testsupport::AudioCallbackScope scope;
            feed(500);
        }
        EXPECT_FALSE(r.fade_on) << effect;
        EXPECT_EQ(r.chain_settings.clean.denoise, 0.2f) << effect;
        if (std::string_view(effect) == "ai:1") {
            EXPECT_TRUE(r.chain->vc);
        }
        // The chain thread frees what came back.
        EXPECT_NE(sh->voice.chain_returned.held.load(), nullptr);
        prepare_voice_chain(*sh);
        EXPECT_EQ(sh->voice.chain_returned.held.load(), nullptr);
        const auto counts = testsupport::audio_callback_alloc_counts();
        EXPECT_EQ(counts.allocs, 0u) << effect;
        EXPECT_EQ(counts.frees, 0u) << effect;
        EXPECT_EQ(counts.locks, 0u) << effect;
    }
}

// The longest run of samples quieter than `floor` in `y` from `from` on.
std::size_t longest_quiet_run(const std::vector<float>& y, std::size_t from, float floor) {
    std::size_t longest = 0, run = 0;
    for (std::size_t i = from; i < y.size(); ++i) {
        run = std::fabs(y[i]) < floor ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Switching from "off" to a preset (and from one preset to the next) while a
// tone sounds: the old output carries on until the new chain has
// filled its delay lines, then the two are blended, so the output never falls
// silent for more than 1 ms (48 samples).
TEST(VoiceRunner, SwitchingFromOffToEachPresetLeavesNoGap) {
    // A tone that swells and fades at a syllable's pace, never below half its
    // level: no preset (the 5-bit crusher included) makes silence of it, and
    // the noise remover does not take it for steady noise, so a quiet run can
    // only be the switch's.
    std::vector<float> tone = engine::testing::sine_wave(220, 48000, 48000, 0.3f);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] *= float(0.75 + 0.25 * std::sin(2 * std::numbers::pi * 4.0 * double(i) / 48000.0));
    std::vector<std::string> effects;
    for (const auto& p : builtin_voice_presets()) effects.push_back("builtin:" + std::string(p.id));
    ASSERT_FALSE(effects.empty());
    for (std::size_t k = 0; k < effects.size(); ++k) {
        const std::string& effect = effects[k];
        const std::string& next = effects[(k + 1) % effects.size()];
        auto sh = shared_without_loader();
        VoiceSettings off = voice_on(effect);
        off.enabled = false;
        apply_ai_voice_settings(*sh, off);
        VoiceRunner r;
        ready(r, *sh);
        std::vector<float> out;
        std::vector<float> block(480);
        std::size_t at = 0;
        auto feed = [&](std::size_t blocks) {
            for (std::size_t b = 0; b < blocks; ++b) {
                for (float& v : block) v = tone[at++ % tone.size()];
                sync_voice_chain(r, *sh);
                process_voice_block(r, *sh, 48000, block);
                out.insert(out.end(), block.begin(), block.end());
            }
        };
        feed(20);
        const std::size_t switched = out.size();
        apply_ai_voice_settings(*sh, voice_on(effect));
        ASSERT_TRUE(prepare_voice_chain(*sh));
        feed(30);
        ASSERT_TRUE(voice_active(r.chain_settings)) << effect;
        apply_ai_voice_settings(*sh, voice_on(next));
        ASSERT_TRUE(prepare_voice_chain(*sh));
        feed(30);
        EXPECT_FALSE(r.fade_on) << effect;
        EXPECT_LE(longest_quiet_run(out, switched - 480, 0.002f), 48u)
            << effect << " then " << next;
    }
}

// A chain offered for another rate goes back untouched, and the one the
// microphone thread had keeps running.
TEST(VoiceRunner, ChainForAnotherRateGoesBackAndTheOldOneRuns) {
    auto sh = shared_without_loader();
    apply_ai_voice_settings(*sh, voice_on("builtin:chipmunk"));
    VoiceRunner r;
    ready(r, *sh);
    const engine::VoiceChain* running = r.chain.get();
    sh->voice.chain_rate_wanted = 44100;
    apply_ai_voice_settings(*sh, voice_on("builtin:deep"));
    ASSERT_TRUE(prepare_voice_chain(*sh));
    std::vector<float> x(480, 0.1f);
    process_voice_block(r, *sh, 48000, x);
    EXPECT_EQ(r.chain.get(), running);
    EXPECT_NE(sh->voice.chain_returned.held.load(), nullptr);
    // The block asked for its own rate again: the next chain fits.
    EXPECT_EQ(sh->voice.chain_rate_wanted.load(), 48000u);
    ASSERT_TRUE(prepare_voice_chain(*sh));
    process_voice_block(r, *sh, 48000, x);
    EXPECT_NE(r.chain.get(), running);
    EXPECT_TRUE(r.fade_on);
    EXPECT_EQ(r.chain_settings.params, voice_fx_snapshot(voice_on("builtin:deep")).params);
}

// With the real chain thread: the first chain arrives for the block's rate
// (the input passes through until then), and a settings change brings a chain
// of that generation.
TEST(VoiceRunner, ChainThreadDeliversChainsForTheRateAndTheSettings) {
    auto sh = mic_shared_new();
    sh->voice.ai->loader_started = true;
    ASSERT_TRUE(start_voice_prep(sh));
    EXPECT_FALSE(start_voice_prep(sh));
    VoiceRunner r;
    std::vector<float> x(480, 0.2f);
    auto until = [&](auto done) {
        for (int i = 0; i < 20000 && !done(); ++i) {
            sync_voice_chain(r, *sh);
            std::fill(x.begin(), x.end(), 0.2f);
            process_voice_block(r, *sh, 48000, x);
            if (!r.chain) {
                ASSERT_EQ(x, std::vector<float>(480, 0.2f));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(done());
    };
    until([&] { return r.chain != nullptr; });
    apply_ai_voice_settings(*sh, voice_on("builtin:robot"));
    const std::uint64_t generation = sh->voice.settings_generation.load();
    until([&] { return r.chain_generation == generation; });
    EXPECT_TRUE(r.chain_settings.params);
}

// Every preset in turn, the next one chosen every 200 ms of audio while
// speech plays and the monitor runs, with the real chain thread building the
// chains as they are asked for: no block touches the heap, waits for a lock
// or makes a system call that can wait (futex, read, write, openat, fsync,
// clock_nanosleep), and the last switch arrives. The blocks run on a thread
// of their own that watches its system calls.
TEST(VoiceRunner, PresetChangedEvery200MsTouchesNoHeapTakesNoLockAndMakesNoCall) {
    const auto speech = engine::testing::speech("en-us", 40);
    auto sh = mic_shared_new();
    sh->voice.ai->loader_started = true;
    VoiceSettings v = voice_on("builtin:deep");
    v.monitor = true;
    apply_ai_voice_settings(*sh, v);
    ASSERT_TRUE(start_voice_prep(sh));
    auto consumer = take_monitor_buffer(*sh);
    bool watched = false;
    std::uint64_t last = 0, taken = 0;
    testsupport::AllocCounts counts;
    platform::testing::SyscallCounts calls;
    std::thread audio([&] {
        VoiceRunner r;
        std::vector<float> block(480);
        std::size_t at = 0;
        auto feed = [&] {
            for (float& x : block) x = speech[at++ % speech.size()];
            sync_voice_chain(r, *sh);
            process_voice_block(r, *sh, 48000, block);
        };
        // The first chain: the input passes through until it comes.
        for (int i = 0; i < 20000 && !r.chain; ++i) {
            feed();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!r.chain) return;
        watched = platform::testing::install_syscall_watch();
        platform::testing::reset_syscall_counts();
        testsupport::reset_audio_callback_alloc_counts();
        auto block_scoped = [&] {
            testsupport::AudioCallbackScope scope;
            platform::testing::SyscallScope calls_scope;
            feed();
        };
        for (const auto& p : builtin_voice_presets()) {
            v.effect = "builtin:" + std::string(p.id);
            apply_ai_voice_settings(*sh, v);
            for (int b = 0; b < 20; ++b) {
                block_scoped();
                float sink[480];
                while (consumer.pop_slice(sink) > 0) {
                }
                // Paced a little, so that the chain thread (not real-time
                // here) keeps up with blocks far faster than real time.
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        }
        last = sh->voice.settings_generation.load();
        for (int i = 0; i < 20000 && r.chain_generation != last; ++i) {
            block_scoped();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        taken = r.chain_generation;
        counts = testsupport::audio_callback_alloc_counts();
        calls = platform::testing::syscall_counts();
    });
    audio.join();
    EXPECT_EQ(taken, last);
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.locks, 0u);
    // The watch needs the same as the lock hook: no sanitizer.
    if (testsupport::lock_hook_active()) {
        EXPECT_TRUE(watched);
    }
    if (watched) {
        EXPECT_EQ(calls.total(), 0u)
            << "futex " << calls.futex << ", read " << calls.read << ", write " << calls.write
            << ", clock_nanosleep " << calls.clock_nanosleep;
    }
}

}  // namespace
}  // namespace tulmo::core
