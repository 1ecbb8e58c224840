#include "audio/cable_queue.h"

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
    EXPECT_EQ(voice_level_step(l, 1000, 120).silence, 0u);
    EXPECT_EQ(voice_level_step(l, 0, 120).silence, 0u);  // low, but it did not run out
    for (int i = 0; i < 797; ++i) voice_level_step(l, 1000, 120);  // two calm seconds
    EXPECT_EQ(l.margin, 840u);  // an eighth less
    for (int i = 0; i < 20000; ++i) voice_level_step(l, 250, 120);
    EXPECT_EQ(l.margin, 120u);  // never under one packet
    const std::uint64_t missing = l.missing_frames;
    w = voice_level_step(l, 0, 120, true);  // ran out: a shortage, and a wider margin
    EXPECT_EQ(w.silence, 240u);
    EXPECT_EQ(l.missing_frames - missing, 240u);
    for (int i = 0; i < 5; ++i) w = voice_level_step(l, 60, 120, true);
    EXPECT_EQ(w.silence, 900u);  // at most eight packets, less what is queued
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
        {0, 480, 0, 0},     // a dry output's silence gives way to the voice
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

// A second of writes: what stayed queued beyond the margin is dropped, an
// output that nearly ran dry gets half a packet.
TEST(VoiceLevel, AStandingExcessIsDroppedAndANearShortagePaddedOnceASecond) {
    VoiceLevel fast = roomy();  // a margin of 960
    VoiceWrite last = voice_level_step(fast, 1300, 120);  // the start: no silence needed
    EXPECT_EQ(last.silence, 0u);
    for (int i = 0; i < 400; ++i) last = voice_level_step(fast, 1300 + (i % 2) * 50, 120);
    EXPECT_EQ(last.skip, 120u);  // 1300 - 960 = 340 to drop: this packet, then the rest
    EXPECT_EQ(voice_level_step(fast, 1300, 120).skip, 120u);
    EXPECT_EQ(voice_level_step(fast, 1200, 120).skip, 100u);
    EXPECT_EQ(voice_level_step(fast, 1000, 120).skip, 0u);
    EXPECT_EQ(fast.dropped_frames, 340u);

    VoiceLevel slow = roomy();
    voice_level_step(slow, 960, 120);
    for (int i = 0; i < 399; ++i) EXPECT_EQ(voice_level_step(slow, 1000, 120).silence, 0u);
    slow.low = 200;  // once within a quarter margin of running dry
    last = voice_level_step(slow, 1000, 120);
    EXPECT_EQ(last.silence, 480u);  // half the margin
    EXPECT_EQ(slow.missing_frames, 480u);

    VoiceLevel steady = roomy();
    for (int i = 0; i < 800; ++i) last = voice_level_step(steady, 960 + (i % 3) * 60, 120);
    EXPECT_EQ(steady.dropped_frames + steady.missing_frames, 0u);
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
