// The real-time voice blocks: the cost of one 480-sample block at 48000 Hz for
// each, as a share of the 10 ms the block lasts and as a ratio to a plain
// biquad loop over the same samples in the same run.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <span>
#include <string_view>
#include <vector>

#include "engine/voice/biquad.h"
#include "engine/voice/clean_stages.h"
#include "engine/voice/effects.h"
#include "engine/voice/lpc_vocoder.h"
#include "engine/voice/pitch_tracker.h"
#include "engine/voice/presets.h"
#include "engine/voice/psola.h"
#include "engine/voice/reverb.h"

#include "voice_signal.h"

using namespace tulmo::engine;

namespace {

constexpr std::uint32_t kRate = tulmo::bench::kVoiceRate;
constexpr std::size_t kBlock = tulmo::bench::kVoiceBlock;
constexpr std::size_t kBlocks = 2000;  // 20 s of signal per run

using tulmo::bench::per_block;

// An unknown id gives default parameters and no error, so a misspelt name would still print a row,
// only for the wrong voice. The values are sanitised here because the stages below are driven
// directly, not through a voice chain.
VoiceParams preset(std::string_view id) {
    for (const VoicePreset& p : builtin_voice_presets())
        if (p.id == id) return sanitize_voice_params(p.params);
    return {};
}

CleanParams profile(std::string_view id) {
    for (const CleanProfile& p : builtin_clean_profiles())
        if (p.id == id) return clamp_clean_params(p.params);
    return {};
}

// Writes to a volatile count as observable, so the compiler cannot drop a loop whose result is
// otherwise unused.
volatile float g_sink = 0.0f;

}  // namespace

int main() {
    const std::vector<float> signal = tulmo::bench::voice_signal(kBlocks);

    // The filter lives outside the callback and keeps its state from block to block. Each output
    // depends on the ones before it, so the loop runs sample by sample.
    Biquad lp;
    design_biquad(lp, BiquadKind::low_pass, 0.0f, float(kRate), 4000.0f, 0.707f);
    const double reference = per_block(signal, [&](std::span<float> b) {
        for (float& v : b) v = lp.process(v);
        g_sink = b[0];
    });

    // The label is a bare pointer, which is enough because each row uses a string literal.
    struct Row {
        const char* what;
        double seconds;
    };
    std::vector<Row> rows;

    for (std::string_view id : {"stadium", "bass"}) {
        // Built anew for each preset, so nothing left ringing from "stadium" reaches "bass", and
        // outside the timed callback, so setting up is not counted.
        EffectStages fx = new_effect_stages(float(kRate));
        apply_effect_params(fx, preset(id), true);
        const double s =
            per_block(signal, [&](std::span<float> b) { process_effect_block(fx, b, {}); });
        rows.push_back({id == "stadium" ? "effect stages, stadium" : "effect stages, bass", s});
    }
    {
        CleanStages cs = new_clean_stages(float(kRate));
        apply_clean_params(cs, profile("broadcast"));
        rows.push_back({"clean-up stages, broadcast", per_block(signal, [&](std::span<float> b) {
                            process_clean_block(cs, b);
                        })});
    }
    {
        PsolaShifter s = new_psola_shifter(kRate);
        set_psola_params(s, preset("chipmunk"));
        // The shifter takes separate input and output, so each block is first copied here, and
        // that copy is part of the measured time. The buffer holds exactly one block; a longer
        // span would write past its end.
        std::vector<float> in(kBlock);
        rows.push_back({"PSOLA, chipmunk", per_block(signal, [&](std::span<float> b) {
                            std::copy(b.begin(), b.end(), in.begin());
                            process_psola(s, in, b);
                        })});
    }
    {
        LpcVocoder v = new_lpc_vocoder(kRate);
        const VoiceParams p = preset("vocoder");
        // Only these three fields are taken from the preset; the vocoder has no other setup here.
        v.whisper = p.whisper;
        v.vocoder = p.vocoder;
        v.vocoder_hz = p.vocoder_hz;
        rows.push_back({"LPC vocoder, vocoder",
                        per_block(signal, [&](std::span<float> b) { process_lpc_vocoder(v, b); })});
    }
    {
        Reverb r = new_reverb(float(kRate));
        const VoiceParams p = preset("cave");
        // Mix and size are all that this row uses of "cave"; the preset's other effects are not
        // run.
        set_reverb_params(r, p.reverb_mix, p.reverb_size);
        rows.push_back({"reverb, cave", per_block(signal, [&](std::span<float> b) {
                            for (float& v : b) v = process_reverb_sample(r, v);
                        })});
    }
    {
        PitchTracker t = new_pitch_tracker(kRate);
        // The tracker only listens and leaves the block unchanged, so its period is stored to keep
        // the work observable.
        rows.push_back({"pitch tracker", per_block(signal, [&](std::span<float> b) {
                            for (float v : b) push_pitch_sample(t, v);
                            g_sink = t.period;
                        })});
    }

    std::printf("one %zu-sample block at %u Hz (10 ms)\n", kBlock, kRate);
    std::printf("%-28s %10s %12s %14s\n", "block", "us/block", "of 10 ms", "x biquad loop");
    std::printf("%-28s %10.2f %11.3f%% %14.1f\n", "plain biquad loop (ref)", reference * 1e6,
                reference / 0.01 * 100, 1.0);
    // The 0.01 is 480 / 48000 written out, so it has to follow any change of block size or rate. A
    // stage at 25 us per block shows as 0.250% of the 10 ms, and as 5.0 if the biquad loop took 5
    // us.
    for (const Row& r : rows)
        std::printf("%-28s %10.2f %11.3f%% %14.1f\n", r.what, r.seconds * 1e6,
                    r.seconds / 0.01 * 100, r.seconds / reference);
    return 0;
}
