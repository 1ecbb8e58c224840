#include "audio/cable_queue.h"

#include <vector>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

std::vector<float> filled(std::size_t n, float v) { return std::vector<float>(n, v); }

TEST(CableQueue, SoundsAloneUntilTwentyMillisecondsAreQueued) {
    CaptureQueue q = capture_ring_new();
    std::vector<float> out(960);
    queue_capture(q, filled(1000, 0.25f));
    EXPECT_EQ(write_cable_buffer(q, filled(960, 0.5f), false, out), 960u);
    EXPECT_FALSE(q.primed);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(q.samples.size(), 1000u);  // not consumed yet

    queue_capture(q, filled(920, 0.25f));  // 1920: primed at the next block
    EXPECT_EQ(write_cable_buffer(q, filled(960, 0.5f), false, out), 960u);
    EXPECT_TRUE(q.primed);
    EXPECT_EQ(out[0], 0.75f);
    EXPECT_EQ(q.samples.size(), 960u);

    // The block is clamped; a shorter output takes what fits.
    std::vector<float> small(4);
    EXPECT_EQ(write_cable_buffer(q, filled(960, 0.9f), false, small), 4u);
    EXPECT_EQ(small[0], 1.0f);
}

TEST(CableQueue, ShortageIsSilenceCountedAndUnprimes) {
    CaptureQueue q = capture_ring_new();
    queue_capture(q, filled(1920, 0.1f));
    std::vector<float> out(2000);
    write_cable_buffer(q, filled(2000, 0.0f), false, out);
    EXPECT_FLOAT_EQ(out[1919], 0.1f);
    EXPECT_EQ(out[1920], 0.0f);
    EXPECT_EQ(q.missing_frames, 40u);
    EXPECT_FALSE(q.primed);  // must collect 20 ms again
    queue_capture(q, filled(100, 0.3f));
    write_cable_buffer(q, filled(10, 0.0f), false, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(q.samples.size(), 100u);
}

TEST(CableQueue, SkippedMicrophoneIsConsumedButNotHeard) {
    CaptureQueue q = capture_ring_new();
    queue_capture(q, filled(4000, 0.4f));
    std::vector<float> out(960);
    write_cable_buffer(q, filled(960, 0.2f), true, out);
    EXPECT_EQ(out[0], 0.2f);
    EXPECT_EQ(q.samples.size(), 4000u - 960u);
    EXPECT_EQ(q.missing_frames, 0u);
}

TEST(CableQueue, DriftCutsTheQueueToItsNewestTwentyMilliseconds) {
    CaptureQueue q = capture_ring_new();
    std::vector<float> ramp(7000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i);
    queue_capture(q, ramp);
    EXPECT_EQ(q.samples.size(), 7000u);     // below 7682: kept
    queue_capture(q, filled(1000, -1.0f));  // 8000
    EXPECT_EQ(q.samples.size(), 1920u);
    EXPECT_EQ(q.dropped_frames, 3040u);
    float first = 0;
    ASSERT_TRUE(q.samples.pop(first));
    EXPECT_EQ(first, 6080.0f);  // sample 8000 - 1920
    // An odd count keeps one more.
    CaptureQueue odd = capture_ring_new();
    queue_capture(odd, filled(7683, 0.0f));
    EXPECT_EQ(odd.samples.size(), 1921u);
    EXPECT_EQ(odd.dropped_frames, 3841u - 960u);
}

TEST(CableQueue, ShortPacketsPrimeAndCutAtTwoOfThem) {
    // Two packets, within 5..20 ms of stereo.
    EXPECT_EQ(capture_ring_new(capture_prime_for(25'000)).prime_samples, 480u);
    EXPECT_EQ(capture_ring_new(capture_prime_for(100'000)).prime_samples, 1920u);
    EXPECT_EQ(capture_ring_new(capture_prime_for(0)).prime_samples, 480u);
    EXPECT_EQ(capture_ring_new(capture_prime_for(2'000'000)).prime_samples, 1920u);
    EXPECT_EQ(capture_ring_new(1001).prime_samples, 1000u);

    CaptureQueue q = capture_ring_new(capture_prime_for(25'000));
    std::vector<float> out(240);
    queue_capture(q, filled(240, 0.25f));  // one packet: not yet
    write_cable_buffer(q, filled(240, 0.5f), false, out);
    EXPECT_EQ(out[0], 0.5f);
    queue_capture(q, filled(240, 0.25f));
    write_cable_buffer(q, filled(240, 0.5f), false, out);
    EXPECT_EQ(out[0], 0.75f);
    // The cut comes 60 ms past the prime, and keeps the newest prime.
    q.samples.clear();
    queue_capture(q, filled(6241, 0.0f));
    EXPECT_EQ(q.samples.size(), 6241u);
    queue_capture(q, filled(1, 0.0f));
    EXPECT_EQ(q.samples.size(), 480u);
    EXPECT_EQ(q.dropped_frames, 3121u - 240u);
}

TEST(CableQueue, WhatStaysQueuedForASecondPastThePrimeIsDropped) {
    // 2.5 ms packets, read 2.5 ms at a time, after an output hiccup left
    // 10 ms more than the prime queued.
    CaptureQueue q = capture_ring_new(480);
    std::vector<float> out(240);
    const auto pass = [&](float v) {
        queue_capture(q, filled(240, v));
        write_cable_buffer(q, filled(240, 0.0f), false, out);
    };
    queue_capture(q, filled(480 + 960, 0.1f));
    for (int i = 0; i < 399; ++i) pass(0.2f);  // just under a second of reads
    EXPECT_EQ(q.samples.size(), 1440u);
    EXPECT_EQ(q.dropped_frames, 0u);
    pass(0.2f);
    // The level never went below 1440 after a read: the 960 above the
    // prime go, oldest first; a second without excess drops nothing more.
    EXPECT_EQ(q.samples.size(), 480u);
    EXPECT_EQ(q.dropped_frames, 480u);
    for (int i = 0; i < 400; ++i) pass(0.3f);
    EXPECT_EQ(q.samples.size(), 480u);
    EXPECT_EQ(q.dropped_frames, 480u);
    EXPECT_FLOAT_EQ(out[0], 0.3f);
    EXPECT_EQ(q.missing_frames, 0u);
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
