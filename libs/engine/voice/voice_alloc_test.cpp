// The voice blocks run on the microphone thread: over 10 s of the busiest
// presets and clean profile, neither their process calls nor their apply
// steps may touch the heap.

#include <cmath>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/voice/clean_stages.h"
#include "engine/voice/effects.h"
#include "engine/voice/lpc_vocoder.h"
#include "engine/voice/presets.h"
#include "engine/voice/psola.h"
#include "engine/voice/testing/voice_signals.h"

#include "testsupport/alloc_hook.h"

namespace tulmo::engine {
namespace {

using testsupport::audio_callback_alloc_counts;
using testsupport::AudioCallbackScope;
using testsupport::reset_audio_callback_alloc_counts;

// An unknown id fails the test but still returns default parameters, so the caller's loop runs on.
VoiceParams preset(std::string_view id) {
    for (const VoicePreset& p : builtin_voice_presets())
        if (p.id == id) return sanitize_voice_params(p.params);
    ADD_FAILURE() << id;
    return {};
}

CleanParams profile(std::string_view id) {
    for (const CleanProfile& p : builtin_clean_profiles())
        if (p.id == id) return clamp_clean_params(p.params);
    ADD_FAILURE() << id;
    return {};
}

TEST(VoiceBlocksAlloc, BusiestPresetsTouchNoHeap) {
    const auto speech = testing::speech("en-us", 40);
    const CleanParams clean = profile("broadcast");
    for (std::string_view id : {"stadium", "demon", "ghost", "robot"}) {
        const VoiceParams p = preset(id);
        // Whatever needs the heap (stages, buffers, the speech itself) is made before the measured
        // scope opens. Each preset gets new stages, so the first blocks after a start are measured
        // every time.
        CleanStages cs = new_clean_stages(48000.0f);
        PsolaShifter shifter = new_psola_shifter(48000);
        LpcVocoder vocoder = new_lpc_vocoder(48000);
        EffectStages fx = new_effect_stages(48000.0f);
        std::vector<float> block(480), work(480);
        // Pitch and formant are in semitones and are compared as frequency ratios: 12 gives a
        // ratio of 2 and counts as a shift, while 0.001 gives about 1.00006 and does not. The
        // other terms need the shifter even at a ratio of 1.
        const bool shifting = std::fabs(std::exp2(p.pitch / 12) - 1) >= 1e-4f ||
                              std::fabs(std::exp2(p.formant / 12) - 1) >= 1e-4f || p.tune > 0 ||
                              p.vibrato_cents > 0 || p.robot > 0 || p.pitch_target_hz > 0;

        // Zeroed for each preset, so a failure names the preset that caused it and nothing carries
        // over from the setup above.
        reset_audio_callback_alloc_counts();
        {
            AudioCallbackScope scope;
            apply_clean_params(cs, clean);
            set_psola_params(shifter, p);
            set_lpc_vocoder_params(vocoder, p.whisper, p.vocoder, p.vocoder_hz);
            apply_effect_params(fx, p, true);
            // 1000 blocks of 480 samples per preset; the modulo repeats the speech when it is
            // shorter than 10 s.
            for (std::size_t at = 0; at < 10 * 48000; at += block.size()) {
                for (std::size_t i = 0; i < block.size(); ++i)
                    block[i] = speech[(at + i) % speech.size()];
                process_clean_block(cs, block);
                // Both vectors hold 480 samples, so the plain copy reuses the storage `work`
                // already has and needs no heap.
                if (shifting)
                    process_psola(shifter, block, work);
                else
                    work = block;
                if (lpc_vocoder_active(vocoder)) process_lpc_vocoder(vocoder, work);
                // The gate state is read after the clean stages have processed this same block, so
                // the effects see the current state and not the previous block's.
                process_effect_block(fx, work,
                                     {level_gate_in_use(cs), level_gate_reports_open(cs)});
            }
        }
        // Taken before the EXPECT lines, whose failure messages may allocate.
        const auto counts = audio_callback_alloc_counts();
        EXPECT_EQ(counts.allocs, 0u) << id;
        EXPECT_EQ(counts.frees, 0u) << id;
    }
}

}  // namespace
}  // namespace tulmo::engine
