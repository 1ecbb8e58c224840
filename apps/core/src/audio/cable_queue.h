#pragma once

// The level of the voice in the route's output: the captured (possibly
// processed) microphone goes into the output as soon as each packet
// arrives, so the frames queued there (the padding, the server's part
// included) are the voice's whole delay. The rules keep the level before
// each write at a margin, and absorb the drift between the microphone's
// clock and the output device's. A "packet" is what the microphone delivers
// at a time: the stream's packet, or more when the microphone's source
// delivers in larger pieces (a running average of the pieces seen).
// - the margin starts at eight packets; after every two seconds without a
//   shortage it shrinks by an eighth (at least a quarter packet), down to
//   one packet, as long as the last second's lowest level kept half a
//   packet in hand;
// - a second whose lowest level came within a quarter packet of running dry
//   widens it by half a packet, and each time the output ran out it grows
//   by half (at least a packet), up to eight packets (a busy spell trades a
//   little delay for whole sound);
// - past the first ten seconds, running out also sets a floor half a packet
//   above the margin that ran out (at most four packets): the margin shrinks
//   no further, so it does not keep running into the same shortage; the
//   floor sinks by a quarter packet after every minute without one (a busy
//   spell that passed);
// - at the start, and after the output reported running out, the margin
//   goes ahead of the voice in silence (less what is still queued);
// - once a second the average level is put back at the margin: silence
//   when it sank below half the margin (and more than a quarter packet
//   below it: a slow microphone), and
//   what stayed beyond it by more than a packet dropped from the writes that
//   follow (a fast microphone, or a hiccup of the output), so the delay
//   neither grows for good nor runs into underruns;
// - in between, the drift itself is taken out a frame at a time: the
//   level's change from one second to the next, less what was added or
//   taken, is the drift per second; the next second's packets are
//   stretched or shrunk by that much plus half the distance to the margin
//   (as far as the buffer lets the level reach it), at most 0.5 % of the
//   second's frames in all and each packet by at most a frame in sixty
//   (under 9 cents of pitch for as long as it lasts, under 30 for one
//   packet's 2.5 ms, which no one hears where a step is a gap or a jump);
//   the steps above are left for what a stretch cannot follow;
// - a write that would take the level past the output's buffer is cut to
//   fit.
// The corrections are counted for the run's log line.
//
// Threads: the microphone route thread only.

#include <cstdint>
#include <span>
#include <string_view>

namespace tulmo::core {

// The widest margin, in packets (20 ms of 2.5 ms packets).
inline constexpr std::uint32_t kVoiceMaxPackets = 8;
// One second of frames at 48000 Hz: the window of the standing excess.
inline constexpr std::uint32_t kVoiceLevelWindowFrames = 48000;
// Two seconds: how long a wider margin lasts without another shortage.
inline constexpr std::uint32_t kVoiceLevelCalmFrames = 96000;
// Ten seconds: the start-up, whose shortages set no floor.
inline constexpr std::uint32_t kVoiceLevelStartFrames = 480000;
// Fifteen seconds: how long a floor lasts at each height without a
// shortage, a quarter packet at a time; the floor one stall leaves (half a
// packet above a calm margin) is gone within a minute.
inline constexpr std::uint32_t kVoiceFloorCalmFrames = 15 * 48000;
// The most a window's packets are stretched or shrunk in all: 0.5 % of
// its frames, under 9 cents of pitch however long it lasts.
inline constexpr std::uint32_t kVoiceStretchFrames = kVoiceLevelWindowFrames / 200;

struct VoiceLevel {
    std::uint32_t nominal = 0;       // frames of the stream's packet
    std::uint32_t packet = 0;        // frames of a typical delivery, at least `nominal`
    std::uint32_t typical16 = 0;     // 16 × the running average of the deliveries
    std::uint32_t margin = 0;        // frames: one to eight packets
    std::uint32_t floor = 0;         // frames: the margin shrinks no further
    std::uint32_t capacity = 0;      // frames the output's buffer holds
    std::uint32_t low = UINT32_MAX;  // the lowest level before a write in this window
    std::uint64_t sum = 0;           // the levels before the writes of this window
    std::uint32_t writes = 0;        // and their number
    std::uint32_t window = 0;        // frames offered in this window
    std::uint32_t calm = 0;          // frames offered since the margin last moved
    std::uint32_t floor_calm = 0;    // frames offered since the floor last moved
    std::uint64_t offered = 0;       // frames offered in all
    std::uint32_t excess = 0;        // frames still to drop from the next writes
    bool headroom = true;            // the last window kept half a packet in hand
    bool started = false;
    // The drift, in frames per window: what the level gains by itself.
    double drift = 0.0;
    bool drift_known = false;
    bool last_mean_valid = false;  // `last_mean` is a window's without a step
    std::uint32_t last_mean = 0;
    double plan = 0.0;                   // frames to add (or take, below zero) this window
    double owed = 0.0;                   // the part of the plan not yet stretched
    std::int64_t stretched = 0;          // frames added by stretching in this window
    bool stepped = false;                // this window had silence or a drop
    std::uint64_t stretched_frames = 0;  // added or taken by stretching, in all
    std::uint64_t dropped_frames = 0;
    std::uint64_t missing_frames = 0;
    std::uint64_t gaps = 0;  // writes that put silence ahead of the voice, after the first
};

// A level for packets of `packet_frames` into an output of `capacity_frames`.
VoiceLevel voice_level_new(std::uint32_t packet_frames, std::uint32_t capacity_frames);

// What to write for `frames` new frames when `padding` frames are queued:
// `silence` frames first, then the new frames less the first `skip`,
// resampled to `stretch` frames more (fewer, below zero).
struct VoiceWrite {
    std::uint32_t silence = 0;
    std::uint32_t skip = 0;
    std::int32_t stretch = 0;
};
// `ran_dry`: the output reported running out since the last write.
VoiceWrite voice_level_step(VoiceLevel& level, std::uint32_t padding, std::uint32_t frames,
                            bool ran_dry = false);

// True for the friendly name of a virtual cable's endpoint: its lower-case
// form contains "cable output", "cable input" or "vb-audio".
bool is_virtual_cable_name(std::string_view name);

// `in` (interleaved stereo) resampled linearly into `out`, its first and
// last frames kept, so that packets stretched one after another stay
// continuous. Both hold at least one frame.
void voice_stretch(std::span<const float> in, std::span<float> out);

}  // namespace tulmo::core
