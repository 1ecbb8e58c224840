#include "audio/cable_queue.h"

#include <algorithm>
#include <string>

#include "base/unicode.h"

namespace tulmo::core {

namespace {

// This write's share of the window's plan, whole frames at a time: at most
// a frame in sixty of what is kept, never past the output's buffer.
void stretch_write(VoiceLevel& l, VoiceWrite& w, std::uint32_t frames, std::uint32_t room) {
    const auto kept = std::int32_t(frames - w.skip);
    if (kept == 0) return;
    l.owed += l.plan * double(frames) / double(kVoiceLevelWindowFrames);
    l.owed = std::clamp(l.owed, -double(l.packet), double(l.packet));
    const std::int32_t most = std::max<std::int32_t>(1, kept / 60);
    std::int32_t k = std::clamp(std::int32_t(l.owed), -most, most);
    k = std::max(k, 1 - kept);
    const auto used = std::int64_t(w.silence) + kept;
    k = std::int32_t(std::min<std::int64_t>(k, std::int64_t(room) - used));
    if (k == 0) return;
    w.stretch = k;
    l.owed -= k;
    l.stretched += k;
    l.stretched_frames += std::uint64_t(k < 0 ? -k : k);
}

}  // namespace

VoiceLevel voice_level_new(std::uint32_t packet_frames, std::uint32_t capacity_frames) {
    VoiceLevel l;
    l.capacity = std::max<std::uint32_t>(capacity_frames, 1);
    l.nominal = std::min(std::max<std::uint32_t>(packet_frames, 1), l.capacity / 4);
    l.packet = l.nominal;
    l.typical16 = 16 * l.nominal;
    l.margin = std::min(kVoiceMaxPackets * l.packet, l.capacity);
    return l;
}

VoiceWrite voice_level_step(VoiceLevel& l, std::uint32_t padding, std::uint32_t frames,
                            bool ran_dry) {
    VoiceWrite w;
    if (frames == 0) return w;
    const bool first = !l.started;
    // The average delivery, within one to four stream packets (a stall's
    // catch-up moves it only a little).
    l.typical16 -= l.typical16 / 16;
    l.typical16 += std::min(frames, 4 * l.nominal);
    l.packet = std::clamp(l.typical16 / 16, l.nominal, 4 * l.nominal);
    const std::uint32_t widest = std::min(kVoiceMaxPackets * l.packet, l.capacity);
    const bool restart = ran_dry && !first;
    if (restart) {
        // Past the start, what ran out is too little for this machine: the
        // margin stays half a packet above it (at most half the widest, so a
        // busy spell's shortages at a wide margin do not pin it there).
        if (l.offered >= kVoiceLevelStartFrames)
            l.floor = std::min(widest / 2, std::max(l.floor, l.margin + l.packet / 2));
        l.margin += std::max(l.packet, l.margin / 2);
        l.calm = 0;
        l.floor_calm = 0;
        l.headroom = false;
        l.last_mean_valid = false;
    } else {
        if ((l.calm += frames) >= kVoiceLevelCalmFrames) {
            if (l.headroom) l.margin -= std::min(l.margin, std::max(l.packet / 4, l.margin / 8));
            l.calm = 0;
        }
        if ((l.floor_calm += frames) >= kVoiceFloorCalmFrames) {
            l.floor -= std::min(l.floor, l.packet / 4);
            l.floor_calm = 0;
        }
    }
    l.offered += frames;
    l.margin = std::clamp(l.margin, std::clamp(l.floor, l.packet, widest), widest);
    if (restart || first) {
        w.silence = l.margin - std::min(l.margin, padding);
        l.low = UINT32_MAX;
        l.sum = 0;
        l.writes = 0;
        l.window = 0;
        l.stretched = 0;
        l.stepped = false;
        l.owed = 0.0;
    } else {
        l.low = std::min(l.low, padding);
        l.sum += padding;
        ++l.writes;
        l.window += frames;
        if (l.window >= kVoiceLevelWindowFrames) {
            const auto mean = std::uint32_t(l.sum / l.writes);
            if (l.low < l.packet / 4) {
                // Within a quarter packet of running dry: wider before it does.
                l.margin = std::min(widest, l.margin + l.packet / 2);
                l.calm = 0;
                l.headroom = false;
            } else {
                l.headroom = l.low >= l.packet / 2;
            }
            // The drift between the microphone's clock and the output's:
            // what the level gained by itself since the last window (one
            // with a step says nothing of it).
            const double most = kVoiceStretchFrames;
            if (l.last_mean_valid && !l.stepped) {
                const double gained = std::clamp(
                    double(mean) - double(l.last_mean) - double(l.stretched), -most, most);
                l.drift = l.drift_known ? l.drift + (gained - l.drift) / 4 : gained;
                l.drift_known = true;
            }
            l.last_mean = mean;
            l.last_mean_valid = true;
            l.stretched = 0;
            l.stepped = false;
            // A level that strayed far is put back at the margin at once.
            if (mean + std::max(l.packet / 4, l.margin / 2) < l.margin) {
                w.silence = l.margin - mean;
                l.stepped = true;
            } else if (mean > l.margin + l.packet) {
                l.excess = mean - l.margin;
                l.stepped = true;
            }
            // The next window: against the drift, and half the way back to
            // the margin unless a step goes all of it. A margin the buffer
            // does not let the level reach before a write (the room a
            // packet needs) is aimed at only as far as it can be.
            const std::uint32_t reach = l.capacity - std::min(l.capacity, l.packet + l.packet / 2);
            const double target = double(std::min(l.margin, reach));
            const double back = l.stepped ? 0.0 : (target - double(mean)) / 2;
            l.plan = std::clamp(back - l.drift, -most, most);
            l.low = UINT32_MAX;
            l.sum = 0;
            l.writes = 0;
            l.window = 0;
        }
    }
    l.started = true;
    if (restart) l.excess = 0;
    const std::uint32_t trimmed = std::min(frames, l.excess);
    l.excess -= trimmed;
    w.skip += trimmed;
    // Never past the output's buffer: silence gives way first, then the
    // oldest of the new frames.
    const std::uint32_t room = l.capacity - std::min(l.capacity, padding);
    w.silence = std::min(w.silence, room > frames ? room - frames : 0u);
    const std::uint32_t kept = frames - w.skip;
    if (w.silence + kept > room) w.skip += w.silence + kept - room;
    l.dropped_frames += w.skip;
    if (!first) l.missing_frames += w.silence;
    if (!first && w.silence > 0) ++l.gaps;
    if (!first && !restart) stretch_write(l, w, frames, room);
    return w;
}

void voice_stretch(std::span<const float> in, std::span<float> out) {
    const std::size_t n = in.size() / 2;
    const std::size_t m = out.size() / 2;
    if (n == 0 || m == 0) return;
    if (n == 1 || m == 1) {
        for (std::size_t j = 0; j < m; ++j) {
            out[2 * j] = in[0];
            out[2 * j + 1] = in[1];
        }
        return;
    }
    const double step = double(n - 1) / double(m - 1);
    for (std::size_t j = 0; j < m; ++j) {
        const double pos = double(j) * step;
        const std::size_t i = std::min(std::size_t(pos), n - 2);
        const auto f = float(pos - double(i));
        for (std::size_t c = 0; c < 2; ++c) {
            const float a = in[2 * i + c];
            const float b = in[2 * (i + 1) + c];
            out[2 * j + c] = a + (b - a) * f;
        }
    }
    // The last frame exactly, whatever the rounding.
    out[2 * (m - 1)] = in[2 * (n - 1)];
    out[2 * (m - 1) + 1] = in[2 * (n - 1) + 1];
}

bool is_virtual_cable_name(std::string_view name) {
    const std::string lower = base::to_lower(name);
    return lower.find("cable output") != std::string::npos ||
           lower.find("cable input") != std::string::npos ||
           lower.find("vb-audio") != std::string::npos;
}

}  // namespace tulmo::core
