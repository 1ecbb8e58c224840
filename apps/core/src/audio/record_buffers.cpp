/*
 * Stores and converts the recorder's interleaved stereo floats. ReplayRing copies blocks in
 * contiguous runs and ends with the positions that one-by-one writing would give, so snapshots can
 * rebuild the time order from write_pos and filled. append_samples adds chunks at the recording's
 * own rate directly and sends other rates through resample_linear, whose state joins one chunk to
 * the next. Nothing here locks; callers hold the lock of the store they pass.
 */
#include "audio/record_buffers.h"

#include <algorithm>
#include <cmath>

namespace tulmo::core {

ReplayRing ReplayRing::zeroed(std::size_t length) {
    ReplayRing ring;
    ring.samples.assign(length, 0.0f);
    return ring;
}

namespace {

// Copies `count` samples produced by `at(i)` into the ring from `write_pos`,
// wrapping at the end. `count` is at most the length.
template <class Source>
void put_wrapped(ReplayRing& ring, std::size_t count, Source&& at) {
    const std::size_t len = ring.samples.size();
    std::size_t pos = ring.write_pos;
    for (std::size_t done = 0; done < count;) {
        // A run ends at the end of the ring or of the data, so a write of at most the ring's
        // length takes no more than two runs.
        const std::size_t run = std::min(count - done, len - pos);
        at(done, run, ring.samples.data() + pos);
        done += run;
        pos = (pos + run) % len;
    }
    ring.write_pos = pos;
}

}  // namespace

void ReplayRing::write(std::span<const float> data) {
    const std::size_t len = samples.size();
    if (len == 0 || data.empty()) return;
    if (data.size() > len) {
        // Only the last `len` samples survive; they land where sample-by-sample
        // writing would have put them.
        write_pos = (write_pos + (data.size() - len)) % len;
        data = data.subspan(data.size() - len);
    }
    put_wrapped(*this, data.size(), [&](std::size_t from, std::size_t run, float* to) {
        std::copy_n(data.data() + from, run, to);
    });
    // Saturates at the length: once the ring has wrapped, every slot holds a written sample.
    filled = std::min(len, filled + data.size());
}

void ReplayRing::write_zeros(std::size_t count) {
    const std::size_t len = samples.size();
    if (len == 0 || count == 0) return;
    if (count > len) {
        // Skips the zeros that later ones would overwrite. With length 4, write_pos 1 and count
        // 10, the position moves by 6 % 4 to 3, and the four zeros written then bring it back to
        // 3.
        write_pos = (write_pos + (count - len) % len) % len;
        count = len;
    }
    put_wrapped(*this, count,
                [](std::size_t, std::size_t run, float* to) { std::fill_n(to, run, 0.0f); });
    filled = std::min(len, filled + count);
}

std::vector<float> ReplayRing::snapshot() const {
    std::vector<float> out;
    snapshot_last(out, filled);
    return out;
}

void ReplayRing::snapshot_last(std::vector<float>& out, std::size_t max) const {
    const std::size_t len = samples.size();
    const std::size_t count = std::min(filled, max);
    out.resize(count);
    if (count == 0) return;
    // The length is added before subtracting because the operands are unsigned. Length 4,
    // write_pos 1 and count 3 give start 2: two samples from the end, then one from the front.
    const std::size_t start = (len + write_pos - count) % len;
    const std::size_t first = std::min(count, len - start);
    std::copy_n(samples.begin() + std::ptrdiff_t(start), first, out.begin());
    std::copy_n(samples.begin(), count - first, out.begin() + std::ptrdiff_t(first));
}

void resample_linear(LinearResampler& state, std::span<const float> samples,
                     std::uint32_t from_rate, std::uint32_t to_rate, std::vector<float>& out) {
    if (from_rate == 0 || to_rate == 0 || samples.size() < 2) return;
    const std::size_t chunk_frames = samples.size() / 2;
    const std::size_t lead = state.primed ? 1 : 0;
    // Frame i of the virtual sequence: the carried frame first when primed.
    const auto frame = [&](std::size_t i, std::size_t ch) {
        if (i < lead) return state.previous[ch];
        return samples[(i - lead) * 2 + ch];
    };
    const double d = double(chunk_frames + lead);
    const double step = double(from_rate) / double(to_rate);
    // Each output frame needs a right neighbour, so the last input frame waits for the next call
    // to supply it.
    while (d > state.position + 1.0) {
        const double whole = std::floor(state.position);
        const std::size_t f = whole > 0.0 ? std::size_t(whole) : 0;
        const float t = float(state.position - double(f));
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const float cur = frame(f, ch);
            const float next = frame(f + 1, ch);
            out.push_back(cur + (next - cur) * t);
        }
        state.position += step;
    }
    // Rebases the position on the carried frame, which is frame 0 of the next call. 441 frames
    // from 44100 to 48000 Hz give 479 frames and stop at 440.08125, so 0.08125 carries over.
    state.position -= d - 1.0;
    state.previous = {samples[(chunk_frames - 1) * 2], samples[(chunk_frames - 1) * 2 + 1]};
    state.primed = true;
}

void append_samples(Recording& recording, std::span<const float> samples, std::uint32_t rate) {
    if (recording.rate == 0) recording.rate = rate;
    const std::uint64_t limit = recording.limit();
    const std::size_t held = recording.samples.size();
    if (held >= limit) return;
    const std::size_t room = std::size_t(limit - held);
    if (rate == recording.rate) {
        // The carried frame would be older than the samples added here, and a later converted
        // chunk must not interpolate from it.
        recording.resampler.reset();
        const std::size_t n = std::min(room, samples.size());
        recording.samples.insert(recording.samples.end(), samples.begin(),
                                 samples.begin() + std::ptrdiff_t(n));
        return;
    }
    // Converted straight into the recording, then cut back to the room left.
    resample_linear(recording.resampler, samples, rate, recording.rate, recording.samples);
    if (recording.samples.size() - held > room) recording.samples.resize(held + room);
}

float peak_of(std::span<const float> samples) {
    float peak = 0.0f;
    for (float s : samples) {
        const float m = std::fabs(s);
        if (m > peak) peak = m;  // false for NaN
    }
    return peak;
}

}  // namespace tulmo::core
