/*
 * Builds repeatable input for the voice tests and measures what a block or a pitch tracker makes
 * of it. The synthetic signals are computed from their arguments alone, whereas speech comes from
 * an external script and is kept in a cache for the life of the process. The checks feed such
 * signals to freshly made blocks or trackers, so no state leaks from one measurement into the
 * next.
 */
#include "engine/voice/testing/voice_signals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>

#include <gtest/gtest.h>

#include "engine/testing/decode_fixtures.h"
#include "engine/voice/pitch_tracker.h"

namespace tulmo::engine::testing {

std::vector<float> sine_wave(double hz, double rate, std::size_t n, float amp) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = amp * float(std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return x;
}

std::vector<float> pulse_train(double hz, double rate, std::size_t n, float amp) {
    std::vector<double> y(n, 0.0);
    // Rounds down so that no harmonic passes 4 kHz: 150 Hz gives 26, the highest at 3900 Hz. A
    // pitch above 4000 Hz gives none, and the result is silence.
    const int harmonics = int(4000.0 / hz);
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 1; k <= harmonics; ++k)
            y[i] += std::cos(2.0 * std::numbers::pi * hz * k * double(i) / rate);
    // The small starting peak keeps the division below finite when all samples are zero.
    double peak = 1e-9;
    for (double v : y) peak = std::max(peak, std::fabs(v));
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = float(y[i] / peak * amp);
    return x;
}

std::vector<float> seeded_noise(std::size_t n, std::uint32_t seed, float amp) {
    std::vector<float> x(n);
    // A xorshift state of zero would stay zero for good, so seed 0 gives the same sequence as seed
    // 1.
    std::uint32_t s = seed ? seed : 1;
    for (float& v : x) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        v = amp * float(double(s) / 4294967296.0 * 2.0 - 1.0);
    }
    return x;
}

// Runs the script once per voice and pitch and returns a copy of the cached samples. The cache has
// no lock, so calls must not overlap. The EXPECT checks do not stop the function: after a failure
// the caller still gets whatever was read, possibly nothing.
std::vector<float> speech(const std::string& voice, int pitch) {
    static std::map<std::pair<std::string, int>, std::vector<float>> cache;
    auto key = std::make_pair(voice, pitch);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    TestDir dir;
    const auto out = dir / "speech.f32";
    const std::string script =
        std::string(TULMO_SOURCE_DIR) + "/libs/engine/voice/testing/make_speech";
    EXPECT_EQ(run_tool({script, out.string(), voice, std::to_string(pitch)}), 0)
        << "espeak-ng and sox make the speech fixture";
    std::vector<float> x;
    std::ifstream in(out, std::ios::binary);
    float v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) x.push_back(v);
    EXPECT_GT(x.size(), 48000u);
    cache[key] = x;
    return x;
}

bool block_size_independent(const std::function<BlockRun()>& make,
                            const std::vector<float>& input) {
    std::vector<float> one = input, single = input, uneven = input;
    make()(std::span<float>(one));
    {
        BlockRun run = make();
        for (std::size_t i = 0; i < single.size(); ++i) run(std::span<float>(single).subspan(i, 1));
    }
    {
        BlockRun run = make();
        // The sizes add up to 3106 samples and then repeat; the last block is cut to what is left.
        constexpr std::size_t kSizes[] = {1, 1024, 7, 480, 3, 1000, 64, 13, 512, 2};
        std::size_t at = 0, k = 0;
        while (at < uneven.size()) {
            const std::size_t len = std::min(kSizes[k++ % std::size(kSizes)], uneven.size() - at);
            run(std::span<float>(uneven).subspan(at, len));
            at += len;
        }
    }
    // Compares bits rather than values, so 0.0 and -0.0 differ while two NaNs with the same bits
    // match.
    const auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
        return std::equal(a.begin(), a.end(), b.begin(),
                          [](float p, float q) { return std::memcmp(&p, &q, sizeof p) == 0; });
    };
    return same(one, single) && same(one, uneven);
}

PitchSummary track_pitch(const std::vector<float>& x, std::uint32_t rate, std::size_t skip) {
    PitchTracker t = new_pitch_tracker(rate);
    PitchSummary s;
    std::vector<double> f0s;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Both counters must be read before the push, since an analysis is recognised only by how
        // they change. Samples before `skip` still go through the tracker, so it has settled by
        // the time counting starts.
        const std::uint64_t before = t.write_position;
        const std::uint64_t hop_before = t.hop_counter;
        push_pitch_sample(t, x[i]);
        // An analysis ran when a sample was stored and the hop counter restarted.
        const bool analysed = t.write_position != before && t.hop_counter == 0 && hop_before != 0;
        if (!analysed || i < skip) continue;
        ++s.analyses;
        if (t.voiced) {
            ++s.voiced;
            f0s.push_back(t.f0());
        }
    }
    if (!f0s.empty()) {
        // Partial ordering is enough for a median. An even count takes the upper middle value: of
        // four, the third smallest.
        std::nth_element(f0s.begin(), f0s.begin() + f0s.size() / 2, f0s.end());
        s.median_hz = f0s[f0s.size() / 2];
    }
    return s;
}

double preemphasised_energy_db(const std::vector<float>& x, std::size_t from, std::size_t n) {
    double e = 0.0;
    // A window starting past 0 takes its first predecessor from outside the window; only x[0] is
    // measured against 0. Samples past the end are ignored, and an empty window gives -300 dB.
    for (std::size_t i = from; i < from + n && i < x.size(); ++i) {
        const double d = double(x[i]) - 0.97 * (i ? double(x[i - 1]) : 0.0);
        e += d * d;
    }
    return 10.0 * std::log10(std::max(e, 1e-30));
}

}  // namespace tulmo::engine::testing
