/*
 * Checks folding, matching, the random pick and the list limits on small libraries built in place,
 * with sounds told apart by their ids.
 */
#include "cloud/remote_names.h"

#include <gtest/gtest.h>

namespace tulmo::core::cloud {
namespace {

Sound sound(std::int64_t id, std::string name, bool favorite = false, bool missing = false,
            std::optional<std::string> hotkey = std::nullopt) {
    Sound s;
    s.id = id;
    s.name = std::move(name);
    s.favorite = favorite;
    s.missing = missing;
    s.hotkey = std::move(hotkey);
    return s;
}

// Returns the id and not the pointer, because many calls pass a temporary vector that is gone
// after the statement.
std::optional<std::int64_t> match(const std::vector<Sound>& sounds, std::string_view request) {
    const Sound* s = best_name_match(sounds, request);
    return s ? std::optional(s->id) : std::nullopt;
}

TEST(RemoteNames, FoldingIsTurkishAndCharacterByCharacter) {
    EXPECT_EQ(fold_for_match("IŞIK"), "ışık");
    EXPECT_EQ(fold_for_match("İstanbul"), "istanbul");
    EXPECT_EQ(fold_for_match("Istanbul"), "ıstanbul");
    EXPECT_EQ(fold_for_match("ΣΑΣ"), "σασ");  // no final-sigma rule
    EXPECT_EQ(fold_for_match("ÇÖÜ ş"), "çöü ş");
}

TEST(RemoteNames, TheBestMatchRanksClassThenFavouriteThenLength) {
    const std::vector<Sound> turkish = {sound(1, "IŞIK"), sound(2, "Işık"), sound(3, "istanbul")};
    EXPECT_EQ(match(turkish, "ışık"), 1);
    EXPECT_EQ(match(turkish, "isik"), std::nullopt);
    EXPECT_EQ(match(turkish, "İstanbul"), 3);
    EXPECT_EQ(match(turkish, "Istanbul"), std::nullopt);
    // The request is trimmed to "ha": "aha" only contains it, while "haha" begins with it and wins
    // although it is longer and comes later.
    EXPECT_EQ(match({sound(1, "aha"), sound(2, "Haha")}, "  ha  "), 2);
    EXPECT_EQ(match({sound(1, "Bum"), sound(2, "bum", true)}, "bum"), 2);
    // Both names begin with "kor", so the length decides: 5 characters against 10.
    EXPECT_EQ(match({sound(1, "korna uzun"), sound(2, "korna")}, "kor"), 2);
    EXPECT_EQ(match({sound(1, "x"), sound(2, "x")}, "x"), 1);  // a full tie keeps the first
    EXPECT_EQ(match({sound(1, " "), sound(2, "a")}, " \t "), std::nullopt);
    EXPECT_EQ(match({sound(1, "gone", false, true)}, "gone"), 1);  // missing files count
}

TEST(RemoteNames, TheRandomPickSkipsMissingFiles) {
    const std::vector<Sound> lost_favourite = {sound(1, "a", true, true), sound(2, "b"),
                                               sound(3, "c")};
    // Two sounds are left, so the six values pick each of them three times. The missing favourite
    // must not narrow the choice to favourites.
    for (std::uint64_t r = 0; r < 6; ++r) {
        const Sound* s = playable_sound(lost_favourite, r);
        ASSERT_TRUE(s);
        EXPECT_NE(s->id, 1);
    }
    // One present favourite leaves a list of one, and 7 % 1 is 0.
    EXPECT_EQ(playable_sound({sound(1, "a"), sound(2, "b", true)}, 7)->id, 2);
    EXPECT_FALSE(playable_sound({sound(1, "a", false, true)}, 0));
    EXPECT_FALSE(playable_sound({}, 0));
}

TEST(RemoteNames, TheNamesListKeepsItsLimits) {
    std::vector<Sound> short_names, long_names;
    for (int i = 0; i < 600; ++i) {
        short_names.push_back(sound(i, "ses " + std::to_string(i)));
        std::string name;
        // 48 two-byte characters, distinct per sound.
        for (int k = 0; k < 45; ++k) name += "ş";
        for (int k = 0; k < 3; ++k) {
            static const char* kDigits[] = {"à", "á", "â", "ã", "ä", "å", "æ", "ç", "è", "é"};
            // The three decimal digits of i, each written as a two-byte letter: 347 ends in "ãäç".
            int d = k == 0 ? i / 100 : k == 1 ? (i / 10) % 10 : i % 10;
            name += kDigits[d];
        }
        long_names.push_back(sound(i, name));
    }
    // These names have at most 7 bytes, 11 with the extra 4, so 500 of them stay far below 40,000
    // bytes and the count limit ends the list.
    EXPECT_EQ(remote_name_items(short_names).size(), 500u);
    // Each name has 96 bytes and counts as 100, so the byte limit is reached exactly at 400 names.
    EXPECT_EQ(remote_name_items(long_names).size(), 400u);

    const auto dup = remote_name_items({sound(1, "Bum"), sound(2, "BUM", false, false, "F1")});
    EXPECT_EQ(dup, std::vector<std::string>{"BUM"});  // the hotkey's sound comes first

    const std::string hundred(100, 'x');
    // The first two names share their first 80 characters and become one entry; the favourite "z"
    // moves to the front.
    const auto cut =
        remote_name_items({sound(1, hundred), sound(2, hundred + "y"), sound(3, "z", true)});
    EXPECT_EQ(cut, (std::vector<std::string>{"z", std::string(80, 'x')}));
}

}  // namespace
}  // namespace tulmo::core::cloud
