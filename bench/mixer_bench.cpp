// Mixer cost: 64 looping stereo voices per 480-frame block (10 ms at 48 kHz),
// against a plain gain-multiply-add loop over the same voices in the same
// run (in turns, best of five, CPU time), and as a fraction of the block's
// real-time budget.

#include <cstdio>
#include <random>
#include <vector>

#include "engine/mixer.h"

#include "bench_util.h"

using namespace tulmo::engine;

namespace {

constexpr std::size_t kVoices = 64;
constexpr std::size_t kFrames = 480;
constexpr int kBlocks = 20000;

}  // namespace

int main() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-0.01f, 0.01f);
    std::vector<Clip> clips;
    for (std::size_t v = 0; v < kVoices; ++v) {
        std::vector<float> s(2 * (48000 + 977 * v));  // lengths differ so loops wrap apart
        for (float& x : s) x = d(rng);
        clips.emplace_back(std::move(s));
    }

    auto [handle, mixer] = mixer_new();
    for (std::size_t v = 0; v < kVoices; ++v)
        (void)mixer_play(handle, v + 1, clips[v], {0.7f, 0, true, false, true});
    std::vector<float> a(2 * kFrames), b(2 * kFrames);
    for (int i = 0; i < 10; ++i) mixer_render(mixer, a, b);  // past the fade-ins

    double sink = 0;
    const auto mix = [&] {
        for (int i = 0; i < kBlocks; ++i) {
            mixer_render(mixer, a, b);
            sink += a[i % a.size()];
        }
        return true;
    };

    // Reference: the same voices, looping, one multiply-add per sample.
    std::vector<std::size_t> pos(kVoices, 0);
    std::vector<float> out(2 * kFrames);
    const auto reference = [&] {
        for (int i = 0; i < kBlocks; ++i) {
            std::fill(out.begin(), out.end(), 0.0f);
            for (std::size_t v = 0; v < kVoices; ++v) {
                const float* src = clips[v].data();
                const std::size_t frames = clips[v].frames();
                for (std::size_t f = 0; f < kFrames; ++f) {
                    out[2 * f] += src[2 * pos[v]] * 0.7f;
                    out[2 * f + 1] += src[2 * pos[v] + 1] * 0.7f;
                    if (++pos[v] == frames) pos[v] = 0;
                }
            }
            sink += out[i % out.size()];
        }
        return true;
    };
    // In turns, best of five: a busy spell of the machine falls on both.
    const auto timed = tulmo::bench::best_in_turns(mix, reference);
    const double mix_s = timed->ours.cpu, ref_s = timed->ref.cpu;

    const double per_block = mix_s / kBlocks;
    std::printf("mixer: %.2f us per block of %zu frames with %zu voices\n", per_block * 1e6,
                kFrames, kVoices);
    std::printf("reference multiply-add: %.2f us per block\n", ref_s / kBlocks * 1e6);
    std::printf("ratio mixer / reference: %.2f (cpu), %.2f (wall)\n", mix_s / ref_s,
                timed->ours.wall / timed->ref.wall);
    std::printf("fraction of the 10 ms block: %.4f\n", per_block / 0.010);
    std::printf("(checksum %g)\n", sink);
    return 0;
}
