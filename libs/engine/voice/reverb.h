#pragma once

// A mono reverberator of eight parallel damped feedback combs and four series
// allpasses behind a 20 ms pre-delay. Built for one rate; `set_reverb_params`
// and the process call run on the microphone thread (configuration comes from
// `sync_voice_chain` there too) and never allocate.

#include <array>
#include <cstdint>

#include "engine/voice/delay_ring.h"

namespace tulmo::engine {

struct Comb {
    DelayRing ring;
    std::uint64_t delay = 0;
    float store = 0.0f;  // one-pole damping state
};

struct Allpass {
    DelayRing ring;
    std::uint64_t delay = 0;
};

struct Reverb {
    std::array<Comb, 8> combs;
    std::array<Allpass, 4> allpasses;
    DelayRing pre_ring;
    std::uint64_t pre_delay = 0;
    // Derived from the applied size and mix.
    float mix = 0.0f;
    float feedback = 0.84f;
    float damp = 0.35f;
    float dry_gain = 1.0f;
};

// Delays are the 44.1 kHz tunings scaled by rate/44100 (in f32) and truncated.
Reverb new_reverb(float rate);
// feedback 0.7 + 0.28·z, damp 0.25 + 0.2·(1 - z) with z clamped to 0..1, dry
// gain 1 - 0.5·mix. Switching the mix from above 0 to 0 clears the tail, so a
// re-enabled reverb starts from silence; the size alone clears nothing.
void set_reverb_params(Reverb& r, float mix, float size);
// Every ring and damping state silent.
void clear_reverb(Reverb& r);

// One sample; the stage does nothing (no reads or writes) while mix is 0.
inline float process_reverb_sample(Reverb& r, float y) {
    if (!(r.mix > 0)) return y;
    r.pre_ring.write(y);
    const float x = 0.015f * r.pre_ring.read(r.pre_delay);
    float sum = 0.0f;
    for (Comb& c : r.combs) {
        // The value written `delay` samples ago, read before this write.
        const float o = c.ring.read(c.delay - 1);
        c.store = o * (1.0f - r.damp) + c.store * r.damp;
        c.ring.write(x + c.store * r.feedback);
        sum += o;
    }
    for (Allpass& a : r.allpasses) {
        const float b = a.ring.read(a.delay - 1);
        a.ring.write(sum + 0.5f * b);
        sum = b - sum;
    }
    return y * r.dry_gain + 3.0f * r.mix * sum;
}

}  // namespace tulmo::engine
