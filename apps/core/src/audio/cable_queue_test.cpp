#include "audio/cable_queue.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

// Packets of 120 frames into an output of 480.
VoiceLevel level() { return voice_level_new(120, 480); }
VoiceLevel roomy() { return voice_level_new(120, 1920); }

TEST(VoiceLevel, TheMarginStartsWideTightensWhenCalmAndWidensAfterAShortage) {
    VoiceLevel l = roomy();
    VoiceWrite w = voice_level_step(l, 0, 120);
    EXPECT_EQ(w.silence, 960u);  // eight packets ahead of the first voice
    EXPECT_EQ(w.skip, 0u);
    EXPECT_EQ(l.missing_frames, 0u);  // the start is no shortage
    EXPECT_EQ(l.gaps, 0u);
    EXPECT_EQ(voice_level_step(l, 1000, 120).silence, 0u);
    EXPECT_EQ(voice_level_step(l, 100, 120).silence, 0u);          // low, but it did not run out
    for (int i = 0; i < 797; ++i) voice_level_step(l, 1000, 120);  // two calm seconds
    EXPECT_EQ(l.margin, 840u);                                     // an eighth less
    for (int i = 0; i < 20000; ++i) voice_level_step(l, 250, 120);
    EXPECT_EQ(l.margin, 120u);  // never under one packet
    const std::uint64_t missing = l.missing_frames;
    // The level's own steps back to the margin put silence in too.
    const std::uint64_t gaps = l.gaps;
    w = voice_level_step(l, 0, 120, true);  // ran out: a shortage, and a wider margin
    EXPECT_EQ(w.silence, 240u);
    EXPECT_EQ(l.missing_frames - missing, 240u);
    EXPECT_EQ(l.gaps - gaps, 1u);  // one block of silence put in
    for (int i = 0; i < 5; ++i) w = voice_level_step(l, 60, 120, true);
    EXPECT_EQ(w.silence, 900u);  // at most eight packets, less what is queued
    EXPECT_EQ(l.gaps - gaps, 6u);
    EXPECT_EQ(voice_level_step(l, 0, 0).silence, 0u);  // nothing new, nothing written
}

// A microphone whose source delivers in larger pieces than its packets gets
// a margin of those pieces.
TEST(VoiceLevel, TheMarginFollowsTheSizeOfTheDeliveries) {
    VoiceLevel l = roomy();
    for (int i = 0; i < 200; ++i) voice_level_step(l, 600, 360);
    EXPECT_EQ(l.packet, 360u);  // the running average, within one to four packets
    EXPECT_GE(l.margin, l.packet);
    for (int i = 0; i < 200; ++i) voice_level_step(l, 600, 120);
    EXPECT_EQ(l.packet, 120u);
}

TEST(VoiceLevel, AWriteNeverTakesTheLevelPastTheBuffer) {
    struct Case {
        std::uint32_t padding, frames, silence, skip;
    } cases[] = {
        {400, 120, 0, 40},  // the oldest new frames go
        {480, 120, 0, 120},
        {0, 480, 0, 0},  // a dry output's silence gives way to the voice
        {0, 400, 80, 0},
    };
    for (const Case& c : cases) {
        VoiceLevel l = level();
        l.started = true;
        const VoiceWrite w = voice_level_step(l, c.padding, c.frames, true);
        EXPECT_EQ(w.silence, c.silence) << c.padding << " " << c.frames;
        EXPECT_EQ(w.skip, c.skip) << c.padding << " " << c.frames;
        EXPECT_EQ(l.dropped_frames, c.skip);
    }
}

// Once a second the average level goes back to the margin: what stays
// beyond it is dropped, a level that sank below it gets silence, and a
// second that came within a quarter packet of running dry widens it.
TEST(VoiceLevel, TheAverageLevelIsPutBackAtTheMarginOnceASecond) {
    VoiceLevel fast = roomy();                            // a margin of 960
    VoiceWrite last = voice_level_step(fast, 1300, 120);  // the start: no silence needed
    EXPECT_EQ(last.silence, 0u);
    for (int i = 0; i < 400; ++i) last = voice_level_step(fast, 1300, 120);
    EXPECT_EQ(last.skip, 120u);  // 1300 - 960 = 340 to drop: this packet, then the rest
    EXPECT_EQ(voice_level_step(fast, 1300, 120).skip, 120u);
    EXPECT_EQ(voice_level_step(fast, 1200, 120).skip, 100u);
    EXPECT_EQ(voice_level_step(fast, 1000, 120).skip, 0u);
    EXPECT_EQ(fast.dropped_frames, 340u);

    VoiceLevel slow = roomy();
    voice_level_step(slow, 960, 120);
    for (int i = 0; i < 399; ++i) voice_level_step(slow, 800, 120);
    EXPECT_EQ(voice_level_step(slow, 800, 120).silence, 0u);  // within half the margin
    for (int i = 0; i < 399; ++i) EXPECT_EQ(voice_level_step(slow, 400, 120).silence, 0u);
    last = voice_level_step(slow, 400, 120);
    EXPECT_EQ(slow.margin, 840u);   // two calm seconds
    EXPECT_EQ(last.silence, 440u);  // back to the margin
    EXPECT_EQ(slow.missing_frames, 440u);

    VoiceLevel tight = voice_level_new(120, 1920);
    tight.margin = 240;
    voice_level_step(tight, 240, 120);
    for (int i = 0; i < 399; ++i) voice_level_step(tight, i == 200 ? 20 : 240, 120);
    last = voice_level_step(tight, 240, 120);
    EXPECT_EQ(tight.margin, 300u);  // half a packet wider after the near miss
    EXPECT_EQ(last.silence, 0u);    // the level, 239, within half of it
    for (int i = 0; i < 4000; ++i) voice_level_step(tight, 40, 120);
    EXPECT_EQ(tight.margin, 300u);  // under half a packet in hand: no tightening
    for (int i = 0; i < 4000; ++i) voice_level_step(tight, 300, 120);
    EXPECT_LT(tight.margin, 300u);

    VoiceLevel steady = roomy();
    for (int i = 0; i < 800; ++i) last = voice_level_step(steady, 960 + (i % 3) * 60, 120);
    EXPECT_EQ(steady.dropped_frames + steady.missing_frames, 0u);
}

// A shortage past the start leaves a floor half a packet above the margin
// that ran out; calm lets it down a quarter packet every fifteen seconds, so
// a minute after one stall the margin is back where it was.
TEST(VoiceLevel, AShortageSetsAFloorThatIsGoneAfterACalmMinute) {
    VoiceLevel l = roomy();
    for (int i = 0; i < 20000; ++i) voice_level_step(l, 250, 120);
    ASSERT_EQ(l.margin, 120u);
    voice_level_step(l, 0, 120, true);
    EXPECT_EQ(l.margin, 240u);
    EXPECT_EQ(l.floor, 180u);
    for (int i = 0; i < 4000; ++i) voice_level_step(l, 250, 120);  // 10 s
    EXPECT_EQ(l.margin, 180u);  // down to the floor, not under it
    EXPECT_EQ(l.floor, 180u);
    for (int i = 0; i < 20000; ++i) voice_level_step(l, 250, 120);  // a minute in all
    EXPECT_LE(l.floor, 120u);
    EXPECT_EQ(l.margin, 120u);
    for (int i = 0; i < 6; ++i) voice_level_step(l, 0, 120, true);
    EXPECT_EQ(l.floor, 480u);  // a busy spell: at most half the widest
    EXPECT_EQ(l.margin, 960u);

    VoiceLevel young = roomy();  // running out in the first seconds: no floor
    voice_level_step(young, 0, 120);
    voice_level_step(young, 0, 120, true);
    EXPECT_EQ(young.floor, 0u);
    for (int i = 0; i < 20000; ++i) voice_level_step(young, 250, 120);
    EXPECT_EQ(young.margin, 120u);
}

// A microphone and an output whose clocks differ by 0.18 % (85 frames a
// second, what two of a test server's null sinks showed), or not at all:
// after the start the drift is stretched away a frame at a time, with no
// silence, no drop and no shortage, and the level stays near the margin.
TEST(VoiceLevel, ADriftIsStretchedAwayAFrameAtATime) {
    for (const double ratio : {1.0018, 1.0 / 1.0018, 1.0}) {
        VoiceLevel l = roomy();
        double level = 0.0;
        bool dry = false;
        std::uint64_t missing_after_start = 0, dropped_after_start = 0;
        int shortages = 0;
        for (int i = 0; i < 24000; ++i) {  // a minute of 2.5 ms packets
            // What the estimate sees: the level, give or take where in the
            // output's period the packet came.
            const int jitter = (i * 37) % 121 - 60;
            const auto padding = std::uint32_t(std::max(0.0, level + jitter));
            const VoiceWrite w = voice_level_step(l, padding, 120, dry);
            if (i == 4000) {
                missing_after_start = l.missing_frames;
                dropped_after_start = l.dropped_frames;
            }
            level += double(w.silence) + 120 - w.skip + w.stretch;
            level -= 120 * ratio;
            dry = level < 0;
            if (dry) {
                ++shortages;
                level = 0;
            }
        }
        EXPECT_EQ(shortages, 0) << ratio;
        EXPECT_EQ(l.missing_frames, missing_after_start) << ratio;
        EXPECT_EQ(l.dropped_frames, dropped_after_start) << ratio;
        EXPECT_NEAR(level, double(l.margin), double(l.packet)) << ratio;
        if (ratio == 1.0) {
            EXPECT_LT(std::abs(l.drift), 10.0);
        } else {
            // About 85 frames a second for the minute.
            EXPECT_GT(l.stretched_frames, 3000u) << ratio;
            EXPECT_NEAR(std::abs(l.drift), 86.0, 15.0) << ratio;
        }
    }
}

// A stretched packet keeps its first and last frames and what lies between
// them: a ramp stays a ramp, whatever the lengths.
TEST(VoiceLevel, AStretchedPacketStaysContinuous) {
    struct Case {
        std::size_t from, to;
    } cases[] = {{120, 121}, {120, 118}, {2, 5}, {1, 3}};
    for (const Case& c : cases) {
        std::vector<float> in(c.from * 2), out(c.to * 2, -9.0f);
        for (std::size_t i = 0; i < c.from; ++i) {
            in[2 * i] = float(i);
            in[2 * i + 1] = -float(i);
        }
        voice_stretch(in, out);
        const float last = float(c.from - 1);
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[2 * (c.to - 1)], last) << c.from << " " << c.to;
        EXPECT_EQ(out[2 * (c.to - 1) + 1], -last);
        for (std::size_t j = 0; j < c.to && c.to > 1; ++j) {
            const float want = last * float(j) / float(c.to - 1);
            EXPECT_NEAR(out[2 * j], want, 1e-3f) << c.from << " " << c.to << " " << j;
            EXPECT_NEAR(out[2 * j + 1], -want, 1e-3f);
        }
    }
}

TEST(CableQueue, VirtualCableNames) {
    EXPECT_TRUE(is_virtual_cable_name("CABLE Output (VB-Audio Virtual Cable)"));
    EXPECT_TRUE(is_virtual_cable_name("cable input"));
    EXPECT_TRUE(is_virtual_cable_name("Hi-Fi VB-AUDIO thing"));
    EXPECT_FALSE(is_virtual_cable_name("Mikrofon (USB Audio)"));
    EXPECT_FALSE(is_virtual_cable_name("Cable"));
}

}  // namespace
}  // namespace tulmo::core
