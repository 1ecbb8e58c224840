#include "engine/clip_cache.h"

#include <vector>

#include <gtest/gtest.h>

namespace tulmo::engine {
namespace {

Clip clip_of(std::size_t samples) { return Clip(std::vector<float>(samples, 0.25f)); }

TEST(ClipCache, StartsWithTheDefaultBudget) {
    ClipCache cache;
    EXPECT_EQ(cache.budget(), 268435456u);
    EXPECT_EQ(cache.total_bytes(), 0u);
    EXPECT_EQ(cache.tick(), 0u);
}

TEST(ClipCache, ReplacingCountsOnlyTheNewClip) {
    ClipCache cache;
    Clip first = clip_of(100);
    cache.insert(1, first);
    cache.insert(1, clip_of(30));
    EXPECT_EQ(cache.total_bytes(), 120u);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(first.use_count(), 1u);  // the old clip's reference went
    EXPECT_EQ(cache.lookup(1)->len(), 30u);
    EXPECT_DOUBLE_EQ(cache.cached_mb(), 120.0 / 1048576.0);
}

// A small budget shows the same arithmetic as the 256 MiB one: 4 bytes per
// sample, exact fill accepted, one sample over refused.
TEST(ClipCache, ExactFillEvictsAllOthersAndOneSampleMoreIsRefused) {
    ClipCache cache(4 * 1000);
    cache.insert(1, clip_of(300));
    cache.insert(2, clip_of(300));
    cache.insert(3, clip_of(1000));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.contains(3));
    EXPECT_EQ(cache.total_bytes(), 4000u);

    Clip big = clip_of(1001);
    cache.insert(3, big);
    EXPECT_FALSE(cache.contains(3));  // the old entry is gone as well
    EXPECT_EQ(cache.total_bytes(), 0u);
    EXPECT_EQ(big.use_count(), 1u);
    // Not cached, but while it plays a play of the sound shares it; once it
    // ends there is nothing.
    auto shared = cache.lookup(3);
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->same_block(big));
    EXPECT_EQ(cache.total_bytes(), 0u);
    shared.reset();
    big = Clip();
    EXPECT_FALSE(cache.lookup(3).has_value());
}

// An evicted clip that still plays is found again and taken back in as the
// newest entry; a removed sound's playing clip is never handed out again.
TEST(ClipCache, AnEvictedClipStillPlayingIsSharedAndARemovedOneIsNot) {
    ClipCache cache(4 * 100);
    cache.insert(1, clip_of(60));
    Clip playing = *cache.lookup(1);
    cache.insert(2, clip_of(60));  // evicts 1; `playing` keeps its samples
    EXPECT_FALSE(cache.contains(1));
    EXPECT_TRUE(cache.available(1));
    auto again = cache.lookup(1);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->same_block(playing));
    EXPECT_TRUE(cache.contains(1));
    EXPECT_FALSE(cache.contains(2));
    EXPECT_EQ(cache.total_bytes(), 240u);

    clip_cache_remove(cache, 1);  // the sound changed
    EXPECT_FALSE(cache.available(1));
    EXPECT_FALSE(cache.lookup(1).has_value());
    EXPECT_EQ(playing.len(), 60u);  // still playing, untouched
}

TEST(WeakClip, FollowsTheClipsButKeepsNoSamples) {
    Clip clip = clip_of(8);
    WeakClip weak(clip);
    WeakClip copy = weak;
    EXPECT_EQ(clip.use_count(), 1u);
    auto locked = copy.lock();
    ASSERT_TRUE(locked);
    EXPECT_EQ(clip.use_count(), 2u);
    locked.reset();
    clip = Clip();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(weak.lock().has_value());
    EXPECT_FALSE(WeakClip().lock().has_value());
}

TEST(ClipCache, EvictsLeastRecentlyUsedAndNeverTheNewEntry) {
    ClipCache cache(4 * 100);
    cache.insert(1, clip_of(40));
    cache.insert(2, clip_of(40));
    ASSERT_TRUE(cache.lookup(1));  // 1 is now more recent than 2
    cache.insert(3, clip_of(40));
    EXPECT_TRUE(cache.contains(1));
    EXPECT_FALSE(cache.contains(2));
    EXPECT_TRUE(cache.contains(3));
    cache.insert(4, clip_of(100));  // fills the budget alone
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.contains(4));
}

TEST(ClipCache, MissAdvancesTheTick) {
    ClipCache cache;
    cache.insert(1, clip_of(2));
    EXPECT_EQ(cache.last_use(1), 1u);
    EXPECT_FALSE(cache.lookup(9).has_value());
    cache.insert(2, clip_of(2));
    EXPECT_EQ(cache.last_use(2), 3u);
    auto hit = cache.lookup(1);
    ASSERT_TRUE(hit);
    EXPECT_EQ(cache.last_use(1), 4u);
    EXPECT_EQ(hit->use_count(), 2u);
}

TEST(ClipCache, EvictedClipStaysAliveForItsOtherHolders) {
    ClipCache cache(4 * 10);
    cache.insert(1, clip_of(10));
    Clip playing = *cache.lookup(1);
    cache.insert(2, clip_of(10));
    EXPECT_FALSE(cache.contains(1));
    EXPECT_EQ(playing.use_count(), 1u);
    EXPECT_EQ(playing.len(), 10u);
}

TEST(ClipCache, ClearStartsAgain) {
    ClipCache cache;
    cache.insert(1, clip_of(10));
    cache.insert(2, clip_of(10));
    clip_cache_remove(cache, 2);
    EXPECT_EQ(cache.total_bytes(), 40u);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.total_bytes(), 0u);
    EXPECT_EQ(cache.tick(), 0u);
    clip_cache_insert(cache, 5, clip_of(4));
    EXPECT_EQ(cache.last_use(5), 1u);
}

}  // namespace
}  // namespace tulmo::engine
