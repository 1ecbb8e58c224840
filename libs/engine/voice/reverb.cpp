/*
 * Sizes the reverb's delay lines for one rate and turns size and mix into the gains that the
 * per-sample function in the header reads. `new_reverb` finishes by applying default parameters
 * with the mix off.
 */
#include "engine/voice/reverb.h"

#include <algorithm>

namespace tulmo::engine {
namespace {

constexpr std::array<float, 8> kCombTunings{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<float, 4> kAllpassTunings{556, 441, 341, 225};

}  // namespace

Reverb new_reverb(float rate) {
    Reverb r;
    const float g = rate / 44100.0f;
    for (std::size_t i = 0; i < r.combs.size(); ++i) {
        // At 48000 Hz, 1116 becomes 1214.7 and is cut to 1214.
        const auto d = static_cast<std::uint64_t>(kCombTunings[i] * g);
        r.combs[i].delay = d;
        r.combs[i].ring = DelayRing(d + 4);
    }
    for (std::size_t i = 0; i < r.allpasses.size(); ++i) {
        const auto d = static_cast<std::uint64_t>(kAllpassTunings[i] * g);
        r.allpasses[i].delay = d;
        r.allpasses[i].ring = DelayRing(d + 4);
    }
    r.pre_ring = DelayRing(static_cast<std::uint64_t>(0.05f * rate) + 4);
    r.pre_delay = static_cast<std::uint64_t>(0.02f * rate);
    set_reverb_params(r, 0.0f, 0.5f);
    return r;
}

void set_reverb_params(Reverb& r, float mix, float size) {
    // This compares the old mix with the new one, so it must run before `r.mix` is overwritten.
    if (r.mix > 0 && !(mix > 0)) clear_reverb(r);
    const float z = std::clamp(size, 0.0f, 1.0f);
    r.mix = mix;
    r.feedback = 0.7f + 0.28f * z;
    r.damp = 0.25f + 0.2f * (1.0f - z);
    r.dry_gain = 1.0f - 0.5f * mix;
}

void clear_reverb(Reverb& r) {
    for (Comb& c : r.combs) {
        c.ring.clear();
        // The damping state feeds the next ring write, so clearing the ring alone would leave some
        // sound behind.
        c.store = 0.0f;
    }
    for (Allpass& a : r.allpasses) a.ring.clear();
    r.pre_ring.clear();
}

}  // namespace tulmo::engine
