/*
 * Mixes two captured sides into one limited stereo stream. drain_mix_source moves a side's
 * recording into its fifo at kMixRate, take_block cuts equal blocks from both fifos, and
 * write_mix_block sums them, runs MixLimiter over the sum and hands out the results. The limiter
 * gain and the resampler state carry over from call to call, so one capture has to keep the same
 * objects throughout.
 */
#include "audio/record_mix.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tulmo::core {

void MixLimiter::process(std::span<float> block) {
    for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
        const float peak = peak_of(block.subspan(i, 2));
        const float target = peak > kMixCeiling ? kMixCeiling / peak : 1.0f;
        // A loud frame pulls the gain down at once, so a peak of 1.3 gives 0.891 / 1.3 = 0.686 and
        // the frame lands on the ceiling. Recovery covers a small fraction of the remaining
        // distance per frame, which avoids audible pumping.
        gain = target < gain ? target : gain + (target - gain) * kMixRelease;
        block[i] *= gain;
        block[i + 1] *= gain;
    }
}

void SourceFifo::take_block(std::span<float> out) {
    const std::size_t n = std::min(out.size(), samples.size());
    std::copy_n(samples.begin(), n, out.begin());
    std::fill(out.begin() + std::ptrdiff_t(n), out.end(), 0.0f);
    samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(n));
}

void drain_mix_source(RecorderShared& side, SourceFifo& fifo, std::vector<float>& scratch) {
    std::uint32_t rate;
    scratch.clear();
    {
        std::lock_guard lock(side.recording_lock);
        if (!side.recording) return;
        // Swapped, not copied: the two buffers trade places and keep their
        // capacity, so steady draining allocates nothing.
        std::swap(side.recording->samples, scratch);
        // Read under the same lock as the swap, so that rate and samples belong together.
        rate = side.recording->rate;
    }
    // A zero rate has to stop here, because the reserve below divides by it.
    if (scratch.empty() || rate == 0) return;
    if (rate != fifo.last_rate) {
        fifo.resampler.reset();
        fifo.last_rate = rate;
    }
    if (rate == kMixRate) {
        fifo.samples.insert(fifo.samples.end(), scratch.begin(), scratch.end());
    } else {
        std::vector<float> converted;
        converted.reserve(scratch.size() * kMixRate / rate + 4);
        resample_linear(fifo.resampler, scratch, rate, kMixRate, converted);
        fifo.samples.insert(fifo.samples.end(), converted.begin(), converted.end());
    }
    if (fifo.samples.size() > kMixFifoMaxSamples) {
        // Whole frames only: an odd excess drops one sample more.
        std::size_t drop = fifo.samples.size() - kMixFifoMaxSamples;
        drop += drop % 2;
        fifo.samples.erase(fifo.samples.begin(), fifo.samples.begin() + std::ptrdiff_t(drop));
    }
}

void write_mix_block(RecorderShared& shared, std::span<const float> speaker,
                     std::span<const float> mic, MixLimiter& limiter, std::vector<float>& mixed) {
    mixed.resize(speaker.size());
    // Indexes mic by the speaker's length, so mic must be at least as long.
    for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = speaker[i] + mic[i];
    limiter.process(mixed);
    shared.level.store(peak_of(mixed));
    std::size_t ring_length;
    {
        std::lock_guard lock(shared.ring_lock);
        shared.replay_ring.write(mixed);
        ring_length = shared.replay_ring.length();
    }
    bool active;
    {
        std::lock_guard lock(shared.recording_lock);
        // Taken before the append, so the block that fills the recording still reaches the tracks.
        active = shared.recording && !shared.recording->full();
        if (shared.recording) append_samples(*shared.recording, mixed, kMixRate);
    }
    std::lock_guard lock(shared.tracks_lock);
    // A changed replay length replaces the side ring with an empty one, dropping what it held.
    if (shared.output_ring.length() != ring_length)
        shared.output_ring = ReplayRing::zeroed(ring_length);
    if (shared.mic_ring.length() != ring_length) shared.mic_ring = ReplayRing::zeroed(ring_length);
    shared.output_ring.write(speaker);
    shared.mic_ring.write(mic);
    if (active && shared.track_pair) {
        auto& [out, m] = *shared.track_pair;
        out.insert(out.end(), speaker.begin(), speaker.end());
        m.insert(m.end(), mic.begin(), mic.end());
    }
}

}  // namespace tulmo::core
