#include "feed/feed.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "base/panic.h"
#include "feed/testing/section_fixture.h"
#include "feed/testing/stand_in_component.h"

namespace tulmo::feed {
namespace {

using testing::SectionFixture;

// Copied with memcpy, as the string's buffer promises no alignment for a 32-bit load. Nothing
// checks `offset`, so the caller has to assert the size of `bytes` first.
std::uint32_t word_at(const std::string& bytes, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

float float_at(const std::string& bytes, std::size_t offset) {
    float v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

class FeedTest : public SectionFixture {
  protected:
    // Uses EXPECT because gtest's ASSERT macros return without a value and so compile only in void
    // functions.
    FeedSection open() {
        auto feed = feed_open_or_create();
        EXPECT_TRUE(feed) << feed.error().text();
        return std::move(*feed);
    }
    // Frame `p` of the ring.
    static const float* frame(const FeedSection& f, std::int64_t p) {
        // `p` must not be negative: the capacity is converted to std::int64_t, so the remainder
        // keeps the sign and -5 would become a huge index. Positions past the capacity are fine:
        // 96010 gives slot 10.
        return f.ring() + std::size_t(p % kFeedCapacityFrames) * kFeedSlotChannels;
    }
    static void set_positions(FeedSection& f, std::int64_t w, std::int64_t r) {
        f.header()->write_pos = w;
        f.header()->read_pos = r;
    }
};

TEST_F(FeedTest, CoreCreatesTheHeaderWithMagicVersionSizesAndUnitGains) {
    {
        // The inner scope unmaps the section before its file is read, which also shows that the
        // contents outlive the creator's object.
        FeedSection feed = open();
        EXPECT_TRUE(feed.created_by_core());
    }
    std::ifstream in(shm_file(kFeedName), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // 128 header bytes plus 96000 frames of 8 floats, 32 bytes each: 128 + 3072000.
    ASSERT_EQ(bytes.size(), 3'072'128u);
    EXPECT_EQ(bytes.substr(0, 4), "TLMI");
    EXPECT_EQ(word_at(bytes, 4), 2u);
    EXPECT_EQ(word_at(bytes, 8), 96000u);
    EXPECT_EQ(word_at(bytes, 12), 8u);
    EXPECT_EQ(float_at(bytes, 68), 1.0f);
    EXPECT_EQ(float_at(bytes, 80), 1.0f);
    // The first 16 bytes were checked above, and the two skipped words are feed_gain (68) and
    // mic_gain (80). Everything else has to be zero, since a leftover apo_rate or position would
    // pass for a component's format or for pending frames.
    for (std::size_t off = 16; off < 128; ++off) {
        if (off >= 68 && off < 72) continue;
        if (off >= 80 && off < 84) continue;
        EXPECT_EQ(bytes[off], 0) << "header byte " << off;
    }
    // A second opener finds the section and leaves it as it is.
    FeedSection again = open();
    EXPECT_FALSE(again.created_by_core());
    EXPECT_EQ(again.header()->magic, kFeedMagic);
}

TEST_F(FeedTest, RefusesAnotherVersionOrSizeAndKeepsNothingMapped) {
    struct Case {
        const char* what;
        std::size_t size;
        std::uint32_t version, capacity, slots, magic;
    };
    // Each case departs from the valid layout in one respect only, so a check dropped from the
    // validation fails exactly its own row. The last two carry a valid header and are refused for
    // the object's size alone.
    const Case cases[] = {
        {"version 1", kFeedSectionBytes, 1, 96000, 8, kFeedMagic},
        {"48000 frames", kFeedSectionBytes, 2, 48000, 8, kFeedMagic},
        {"2 slot channels", kFeedSectionBytes, 2, 96000, 2, kFeedMagic},
        {"no magic yet", kFeedSectionBytes, 2, 96000, 8, 0},
        {"half the size", 128 + 48000 * 32, 2, 96000, 8, kFeedMagic},
        {"larger", kFeedSectionBytes + 4096, 2, 96000, 8, kFeedMagic},
    };
    for (const Case& c : cases) {
        {
            // This mapping has to end with its block, or the check below that nothing stays mapped
            // would see the test's own view.
            auto made = platform::SharedMemory::create(kFeedName, c.size);
            ASSERT_TRUE(made) << c.what;
            auto* h = static_cast<MicFeedHeader*>(made->data());
            h->version = c.version;
            h->capacity_frames = c.capacity;
            h->slot_channels = c.slots;
            h->magic = c.magic;
        }
        auto feed = feed_open_or_create();
        ASSERT_FALSE(feed) << c.what;
        EXPECT_EQ(feed.error().text(), "paylaşımlı bölüm başlığı geçersiz (sürüm uyuşmazlığı?)")
            << c.what;
        EXPECT_FALSE(mapped(kFeedName)) << c.what;
        // Without the removal the next round's create would find the name taken.
        ASSERT_TRUE(platform::shm_remove(kFeedName));
    }
}

TEST_F(FeedTest, WriteCopiesWholeFramesIntoEightSlots) {
    FeedSection feed = open();
    std::vector<float> mono(10);
    for (int i = 0; i < 10; ++i) mono[i] = 0.1f * float(i + 1);
    EXPECT_EQ(feed_write(feed, mono, 1), 10u);
    // The frame index equals the position, as a new section starts writing at 0. Slots 1 to 7 must
    // read zero because a mono frame still fills all 8 slots.
    for (int j = 0; j < 10; ++j) {
        EXPECT_FLOAT_EQ(frame(feed, j)[0], mono[j]);
        for (int s = 1; s < 8; ++s) EXPECT_EQ(frame(feed, j)[s], 0.0f);
    }
    // 7 stereo samples: 3 whole frames, the trailing sample ignored.
    std::vector<float> stereo{1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(feed_write(feed, stereo, 2), 3u);
    // 10 mono frames and 3 stereo ones: the position counts frames, not samples, whatever the
    // channel count. Frame 12 is thus the third stereo frame, holding samples 5 and 6.
    EXPECT_EQ(feed.header()->write_pos, 13);
    EXPECT_EQ(frame(feed, 12)[0], 5.0f);
    EXPECT_EQ(frame(feed, 12)[1], 6.0f);
    // 12 channels: the first 8 of each frame.
    std::vector<float> wide(24);
    for (int i = 0; i < 24; ++i) wide[i] = float(i);
    EXPECT_EQ(feed_write(feed, wide, 12), 2u);
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(frame(feed, 13)[s], float(s));
        // The second frame starts at input sample 12, not 8: the source advances by the caller's
        // channel count even though channels 8 to 11 are dropped.
        EXPECT_EQ(frame(feed, 14)[s], float(12 + s));
    }
}

TEST_F(FeedTest, WriteNeverOverwritesPendingFrames) {
    FeedSection feed = open();
    std::vector<float> twenty(20, 0.5f);
    struct Case {
        std::int64_t write_pos, read_pos;
        std::uint32_t buffered, written;
    };
    const Case cases[] = {
        {200'000, 200'000 - 95'990, 95'990, 10},
        {200'000, 200'000 - 96'000, 96'000, 0},
        {200'000, 200'000 - 150'000, 96'000, 0},  // more pending than the ring holds
        {200'000, 200'010, 0, 20},                // reader ahead of the writer: empty
    };
    // Free space is 96000 minus the buffered count, so 95990 pending frames leave room for 10 of
    // the 20 offered. With the ring full the position must stay where it was.
    for (const Case& c : cases) {
        set_positions(feed, c.write_pos, c.read_pos);
        EXPECT_EQ(feed.buffered(), c.buffered) << c.read_pos;
        EXPECT_EQ(feed_write(feed, twenty, 1), c.written) << c.read_pos;
        EXPECT_EQ(feed.header()->write_pos, c.write_pos + c.written) << c.read_pos;
    }
    // A write that wraps the ring's end lands at its start.
    set_positions(feed, 95'995, 95'995);
    // Five frames fill slots 95995 to 95999 and the other 15 go to slots 0 to 14. Position 96010
    // is slot 10, which the cases above left untouched, as they wrote from slot 8000 on.
    EXPECT_EQ(feed_write(feed, twenty, 1), 20u);
    EXPECT_EQ(frame(feed, 96'010)[0], 0.5f);
}

// The positions are in memory any process of the user can write: a negative
// or extreme pair must still keep every write inside the ring.
TEST_F(FeedTest, HostilePositionsKeepWritesInsideTheRing) {
    FeedSection feed = open();
    std::vector<float> twenty(20, 0.5f);
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {-5, -5}, {-5, kMin}, {kMax - 3, -1}, {kMin, kMax}, {kMax, kMax}};
    // The distances wrap modulo 2^64: (-5, kMin) comes out hugely positive and clamps to a full
    // ring, while (kMin, kMax) comes out as 1, leaving room for all 20 frames. From (kMax, kMax)
    // the new position itself wraps to a negative value, so it too must be added unsigned.
    for (const auto& [w, r] : cases) {
        set_positions(feed, w, r);
        EXPECT_LE(feed.buffered(), kFeedCapacityFrames) << w << " " << r;
        EXPECT_LE(feed_write(feed, twenty, 1), 20u) << w << " " << r;
    }
    set_positions(feed, -5, -5);
    EXPECT_EQ(feed_write(feed, twenty, 1), 20u);
    // -5 + 20. The first frame's slot comes from the unsigned value of -5, 2^64 - 5, whose
    // remainder by 96000 is 15611.
    EXPECT_EQ(feed.header()->write_pos, 15);
    EXPECT_EQ(feed.ring()[std::size_t(std::uint64_t(-5) % kFeedCapacityFrames) * kFeedSlotChannels],
              0.5f);
}

TEST_F(FeedTest, ZeroChannelsIsAProgrammingError) {
    FeedSection feed = open();
    std::string message;
    const auto previous = base::current_panic_hook();
    base::set_panic_hook([&](const base::PanicInfo& info) { message = info.message; });
    std::vector<float> one(4);
    EXPECT_THROW(feed_write(feed, one, 0), base::PanicUnwind);
    // The hook captures `message` by reference, so it must not stay installed once this test
    // returns. EXPECT_THROW carries on after a failure, so this line is reached even if the wrong
    // exception, or none, is thrown.
    base::set_panic_hook(previous);
    EXPECT_EQ(message, "kanal sayısı 0 olamaz");
}

TEST_F(FeedTest, SinkOperationsTouchOnlyTheirOwnWords) {
    FeedSection feed = open();
    MicFeedHeader& h = *feed.header();
    // Below the range, above it and inside it: 0.5 is raised to 1.0, 40 is cut to 16, and 3 is
    // stored unchanged.
    feed.set_mic_gain(0.5f);
    EXPECT_EQ(h.mic_gain, 1.0f);
    feed.set_mic_gain(40.0f);
    EXPECT_EQ(h.mic_gain, 16.0f);
    feed.set_mic_gain(3.0f);
    EXPECT_EQ(h.mic_gain, 3.0f);

    EXPECT_FALSE(feed.apo_format());
    h.apo_rate = 48000;
    // One more than the 8 slots of a frame, so the format is refused although the rate is already
    // valid.
    h.apo_channels = 9;
    EXPECT_FALSE(feed.apo_format());
    h.apo_channels = 2;
    EXPECT_EQ(feed.apo_format(), (std::pair<std::uint32_t, std::uint32_t>{48000, 2}));
    h.apo_rate = 0;
    EXPECT_FALSE(feed.apo_format());
    // The rate word is signed; read as unsigned, -44100 would pass for a huge positive rate.
    h.apo_rate = -44100;
    EXPECT_FALSE(feed.apo_format());

    feed.set_replace(true);
    feed.set_tap(true);
    feed.set_modifier(true);
    // Bits 0, 1 and 2 together. The steps below clear one bit at a time to show that its
    // neighbours survive.
    EXPECT_EQ(h.flags, 7u);
    feed.set_tap(false);
    EXPECT_EQ(h.flags, kFlagReplace | kFlagModifier);
    feed.set_replace(false);
    EXPECT_EQ(h.flags, kFlagModifier);
    feed.set_replace(true);
    feed.clear_core_flags();
    EXPECT_EQ(h.flags, 0u);

    feed.heartbeat();
    feed.heartbeat();
    EXPECT_EQ(h.heartbeat, 2u);
    h.starvations = 5;
    h.status = 1;
    h.apo_calls = 77;
    EXPECT_EQ(feed.starvation_count(), 5u);
    EXPECT_EQ(feed.apo_status(), 1u);
    EXPECT_EQ(feed.apo_activity(), 77u);
}

TEST_F(FeedTest, ComponentThatCreatedTheFeedIsJoinedAndSkipsStaleFrames) {
    // Attached before the core opens, so the component is the creator and the core must join its
    // section without initialising the header again.
    auto component = testing::StandInComponent::attach(48000, 2);
    ASSERT_TRUE(component) << component.error().text();
    FeedSection feed = open();
    EXPECT_FALSE(feed.created_by_core());
    // The component leaves mic_gain 0: its microphone unchanged.
    EXPECT_EQ(feed.header()->mic_gain, 0.0f);
    std::vector<float> frames(2 * 100, 0.25f);
    EXPECT_EQ(feed.write(frames, 2), 100u);
    std::vector<float> mic(2 * 60, 0.0f), out(2 * 60);
    EXPECT_EQ(component->process(mic, out), 60u);
    EXPECT_EQ(out[0], 0.25f);
    // 100 frames written less the 60 that process() consumed by advancing the read position.
    EXPECT_EQ(feed.buffered(), 40u);
    // A component attaching afresh discards what is pending.
    auto second = testing::StandInComponent::attach(48000, 2, 2);
    ASSERT_TRUE(second);
    EXPECT_EQ(feed.buffered(), 0u);
}

}  // namespace
}  // namespace tulmo::feed
