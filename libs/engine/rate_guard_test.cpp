/*
 * Tests the guard with times passed in as plain numbers, so nothing sleeps. All cases use the
 * default limits: a 1200 ms gap, a 10000 ms window and 8 plays.
 */
#include "engine/rate_guard.h"

#include <gtest/gtest.h>

namespace tulmo::engine {
namespace {

SpamVerdict same(std::uint64_t wait) { return {SpamVerdictKind::SameSound, wait}; }
SpamVerdict too_many(std::uint64_t wait) { return {SpamVerdictKind::TooMany, wait}; }
const SpamVerdict kAllowed{};

TEST(SpamGuard, SameSoundGap) {
    SpamGuard g;
    EXPECT_EQ(spam_guard_check(g, 0, 7), kAllowed);
    EXPECT_EQ(spam_guard_check(g, 1199, 7), same(1));
    EXPECT_EQ(spam_guard_check(g, 1200, 7), kAllowed);
    EXPECT_EQ(spam_guard_check(g, 1300, 8), kAllowed);  // another sound is free
}

TEST(SpamGuard, WindowCountsEightPlays) {
    SpamGuard g;
    for (std::uint64_t i = 0; i < 8; ++i)
        EXPECT_EQ(spam_guard_check(g, 1000 + 100 * i, i), kAllowed);
    EXPECT_EQ(spam_guard_check(g, 5000, 99), too_many(10000 - 4000));
    // The first play was at 1000, so its age is 9999 and 1 ms is left.
    EXPECT_EQ(spam_guard_check(g, 10999, 99), too_many(1));  // refusals are not recorded
    EXPECT_EQ(spam_guard_check(g, 11000, 99), kAllowed);     // the first play left the window
    EXPECT_EQ(g.plays.size(), 8u);
}

TEST(SpamGuard, SameSoundIsAnsweredBeforeTheCount) {
    SpamGuard g;
    for (std::uint64_t i = 0; i < 8; ++i) ASSERT_TRUE(spam_guard_check(g, 100 * i, i).allowed());
    // Both rules would refuse here. Sound 7 played at 700, which leaves 1200 - 100 = 1100; the
    // count would have answered 9200.
    EXPECT_EQ(spam_guard_check(g, 800, 7), same(1100));
}

TEST(SpamGuard, DisabledRecordsNothingAndOldEntriesStillCount) {
    SpamGuard g;
    ASSERT_TRUE(spam_guard_check(g, 0, 1).allowed());
    g.enabled = false;
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(spam_guard_check(g, 10, 1).allowed());
    EXPECT_EQ(g.plays.size(), 1u);
    g.enabled = true;
    // The play at 0, recorded before the guard was switched off, still counts: 1200 - 500 = 700.
    EXPECT_EQ(spam_guard_check(g, 500, 1), same(700));
    EXPECT_TRUE(spam_guard_check(g, 10000, 1).allowed());  // aged out
    EXPECT_EQ(g.plays.size(), 1u);
}

TEST(SpamGuard, ClockSteppingBackCountsAsJustPlayed) {
    SpamGuard g;
    ASSERT_TRUE(spam_guard_check(g, 50000, 1).allowed());
    EXPECT_EQ(spam_guard_check(g, 1000, 1), same(1200));
    for (std::uint64_t i = 2; i <= 8; ++i) ASSERT_TRUE(spam_guard_check(g, 1000, i).allowed());
    // The oldest entry is the one at 50000, later than now. Its age counts as 0, so the wait is
    // the whole window.
    EXPECT_EQ(spam_guard_check(g, 1000, 9), too_many(10000));
}

}  // namespace
}  // namespace tulmo::engine
