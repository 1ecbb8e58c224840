#include "feed/tap.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "feed/feed.h"
#include "feed/testing/section_fixture.h"

namespace tulmo::feed {
namespace {

using testing::SectionFixture;

// Plays the writing side of the tap by hand: sample p carries the value p.
class TapTest : public SectionFixture {
  protected:
    void make_tap(std::uint32_t magic = kTapMagic, std::uint32_t version = kTapVersion,
                  std::uint32_t capacity = kTapCapacity) {
        auto made = platform::SharedMemory::create(kTapName, kTapSectionBytes);
        ASSERT_TRUE(made);
        m_memory = std::move(*made);
        header().capacity = capacity;
        header().version = version;
        header().rate = 48000;
        header().magic = magic;
    }
    MicTapHeader& header() { return *static_cast<MicTapHeader*>(m_memory.data()); }
    void advance(std::int64_t n) {
        float* ring = reinterpret_cast<float*>(static_cast<char*>(m_memory.data()) + 64);
        std::int64_t w = header().write_pos;
        for (std::int64_t i = 0; i < n; ++i, ++w) ring[w % kTapCapacity] = float(w);
        atomic_word(header().write_pos).store(w);
    }
    TapReader open() {
        auto tap = tap_open();
        EXPECT_TRUE(tap) << tap.error().text();
        return std::move(*tap);
    }

    platform::SharedMemory m_memory;
};

TEST_F(TapTest, OpenFailsWithoutATapAndOnAForeignHeader) {
    auto missing = tap_open();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "dinleme halkası yok (APO eski ya da mikrofon kapalı)");
    EXPECT_FALSE(missing.error().causes().empty());

    make_tap(kTapMagic, 2);
    auto wrong = tap_open();
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().text(), "dinleme halkası başlığı geçersiz");
    m_memory = {};  // the test's own view
    EXPECT_FALSE(mapped(kTapName));
}

TEST_F(TapTest, ReaderStartsAtTheWriterAndDeliversOnlyTheNewest) {
    make_tap();
    advance(500);
    TapReader tap = open();
    std::vector<float> out{-1.0f};  // not cleared by a read
    advance(100);
    auto r = tap_read(tap, out, 65536);
    EXPECT_EQ(r.count, 100u);
    EXPECT_FALSE(r.rate_changed);
    ASSERT_EQ(out.size(), 101u);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 500.0f);

    // 40000 new samples with room for 65536: only the newest 32768.
    out.clear();
    advance(40000);
    r = tap_read(tap, out, 65536);
    EXPECT_EQ(r.count, 32768u);
    EXPECT_EQ(out.front(), float(40600 - 32768));
    EXPECT_EQ(out.back(), 40599.0f);
    // A smaller maximum keeps the newest `max`.
    out.clear();
    advance(300);
    EXPECT_EQ(tap_read(tap, out, 100).count, 100u);
    EXPECT_EQ(out.front(), 40800.0f);
    EXPECT_EQ(tap.position(), 40900);
}

TEST_F(TapTest, NewOwnerOrBackwardsWriterIsFollowedFromItsPosition) {
    make_tap();
    TapReader tap = open();
    advance(200);
    // The owner changes: its rate is new, and nothing before it is delivered.
    header().rate = 44100;
    std::vector<float> out;
    auto r = tap_read(tap, out, 65536);
    EXPECT_TRUE(r.rate_changed);
    EXPECT_EQ(r.count, 0u);
    EXPECT_EQ(tap.sample_rate(), 44100u);
    advance(10);
    r = tap_read(tap, out, 65536);
    EXPECT_FALSE(r.rate_changed);
    EXPECT_EQ(out.front(), 200.0f);

    // A writer that restarted below the reader's position.
    header().write_pos = 50;
    out.clear();
    EXPECT_EQ(tap_read(tap, out, 65536).count, 0u);
    EXPECT_EQ(tap.position(), 50);
    advance(5);
    EXPECT_EQ(tap_read(tap, out, 65536).count, 5u);
    EXPECT_EQ(out.front(), 50.0f);

    advance(70);
    tap.skip_to_latest();
    EXPECT_EQ(tap_read(tap, out, 65536).count, 0u);
}

// Positions another process wrote: a jump across the whole range delivers at
// most one ring, read from inside it.
TEST_F(TapTest, ExtremeWriterJumpIsCappedToTheRing) {
    make_tap();
    header().write_pos = std::numeric_limits<std::int64_t>::min();
    TapReader tap = open();
    header().write_pos = std::numeric_limits<std::int64_t>::max();
    std::vector<float> out;
    EXPECT_EQ(tap_read(tap, out, 1u << 20).count, kTapCapacity);
    EXPECT_EQ(out.size(), kTapCapacity);
}

TEST_F(TapTest, NegativeRateWordReadsAsZero) {
    make_tap();
    TapReader tap = open();
    header().rate = std::uint32_t(-1);
    EXPECT_EQ(tap.sample_rate(), 0u);
    header().rate = 16000;
    EXPECT_EQ(tap.sample_rate(), 16000u);
}

}  // namespace
}  // namespace tulmo::feed
