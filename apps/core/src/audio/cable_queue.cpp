#include "audio/cable_queue.h"

#include <algorithm>
#include <string>

#include "base/unicode.h"

namespace tulmo::core {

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
            // the level is put back at the margin once it strays.
            if (mean + std::max(l.packet / 4, l.margin / 2) < l.margin) {
                w.silence = l.margin - mean;
            } else if (mean > l.margin + l.packet) {
                l.excess = mean - l.margin;
            }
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
    return w;
}

bool is_virtual_cable_name(std::string_view name) {
    const std::string lower = base::to_lower(name);
    return lower.find("cable output") != std::string::npos ||
           lower.find("cable input") != std::string::npos ||
           lower.find("vb-audio") != std::string::npos;
}

}  // namespace tulmo::core
