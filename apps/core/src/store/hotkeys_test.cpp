/*
 * Tests hotkey assignment, play counting and merging against an in-memory library. Rows are set up
 * through add_sound_row and direct SQL, then changed through the functions under test and read
 * back with get_sound or query_text. Direct SQL also plants values that the typed functions would
 * not store, such as a hotkey text that does not parse.
 */
#include "store/hotkeys.h"

#include <gtest/gtest.h>

#include "base/log.h"

#include "store/sounds.h"
#include "store/testing/library_testing.h"

namespace tulmo::core {
namespace {

using testing::add_sound_row;
using testing::query_text;

TEST(Hotkeys, AssignRefusesAHotkeyAnotherSoundHolds) {
    auto lib = testing::memory_library();
    auto five = add_sound_row(lib, "/5", "beş");
    auto nine = add_sound_row(lib, "/9", "Alkış");
    ASSERT_TRUE(assign_hotkey_text(lib, five, "F2"));
    ASSERT_TRUE(assign_hotkey_text(lib, nine, "Ctrl+Shift+K"));
    auto clash = assign_hotkey_text(lib, five, "Ctrl+Shift+K");
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().text(),
              "Ctrl+Shift+K zaten \"Alkış\" (#" + std::to_string(nine) + ") sesine atanmış");
    // The refused call left the earlier hotkey in place.
    EXPECT_EQ((*get_sound(lib, five))->hotkey, "F2");
    EXPECT_TRUE(assign_hotkey_text(lib, nine, "Ctrl+Shift+K"));  // its own hotkey again
    EXPECT_TRUE(assign_hotkey_text(lib, five, std::nullopt));
    EXPECT_FALSE((*get_sound(lib, five))->hotkey);
    // No row has id 0, so both setting and clearing must report the missing sound instead of
    // passing as an update of nothing.
    EXPECT_EQ(assign_hotkey_text(lib, 0, "F3").error().text(), "ses bulunamadı: #0");
    EXPECT_EQ(assign_hotkey_text(lib, 0, std::nullopt).error().text(), "ses bulunamadı: #0");
    // Clearing the first sound's hotkey must take it off the list altogether, not leave an entry
    // with an empty text.
    auto list = *list_hotkey_texts(lib);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (std::pair<std::string, std::int64_t>{"Ctrl+Shift+K", nine}));
}

TEST(Hotkeys, TypedHotkeysAreStoredInTheirFormattedText) {
    // The skipped row is checked through the log, so the log has to land in this scope's folder.
    // The handle is reset once the scope exists, and again at the end before the scope goes away.
    testing::DataDirScope scope;
    base::reset_log_handle();
    auto lib = testing::memory_library();
    auto a = add_sound_row(lib, "/a");
    auto b = add_sound_row(lib, "/b");
    auto c = add_sound_row(lib, "/c");
    auto k = parse_hotkey("shift+ctrl+k");
    ASSERT_TRUE(k) << k.error().text();
    ASSERT_TRUE(assign_hotkey(lib, a, *k));
    // The literal id 1 relies on `a` being the first row added to a fresh library.
    EXPECT_EQ(query_text(lib, "SELECT hotkey FROM sounds WHERE id = 1"), format_hotkey(*k));
    // The same hotkey written another way is the same text, so it clashes.
    EXPECT_FALSE(assign_hotkey(lib, b, *parse_hotkey("Ctrl+Shift+K")));
    ASSERT_TRUE(assign_hotkey(lib, b, *parse_hotkey("F8")));
    // Written past assign_hotkey, which takes a parsed Hotkey and so cannot store this text.
    ASSERT_TRUE(execute(lib.db(), "UPDATE sounds SET hotkey = 'Ctrl+Nope' WHERE id = ?1", {c}));
    auto list = *list_hotkeys(lib);
    ASSERT_EQ(list.size(), 2u);
    // The query has no ORDER BY, so the list is sorted by sound id before entries are compared by
    // position.
    std::sort(list.begin(), list.end(), [](auto& x, auto& y) { return x.second < y.second; });
    EXPECT_EQ(list[0], (std::pair<Hotkey, std::int64_t>{*k, a}));
    EXPECT_EQ(list[1].second, b);
    const std::string log = testing::read_file(scope.data() / "core.log");
    EXPECT_NE(log.find("kütüphane: #" + std::to_string(c) + " kısayolu okunamadı (" +
                       parse_hotkey("Ctrl+Nope").error().text() + "), yok sayıldı"),
              std::string::npos)
        << log;
    ASSERT_TRUE(assign_hotkey(lib, a, std::nullopt));
    EXPECT_EQ(query_text(lib, "SELECT hotkey FROM sounds WHERE id = 1"), "NULL");
    base::reset_log_handle();
}

TEST(Hotkeys, CountPlay) {
    auto lib = testing::memory_library();
    auto id = add_sound_row(lib, "/a");
    ASSERT_TRUE(count_play(lib, id));
    ASSERT_TRUE(count_play(lib, id));
    // An id with no row is accepted, and the count of 2 below shows that it touched no other
    // sound.
    ASSERT_TRUE(count_play(lib, 999));
    auto s = **get_sound(lib, id);
    EXPECT_EQ(s.play_count, 2);
    ASSERT_TRUE(s.last_played_ms);
    EXPECT_GT(*s.last_played_ms, 0);
}

TEST(Hotkeys, MergeFoldsStatisticsIntoTheKeptSound) {
    auto lib = testing::memory_library();
    ASSERT_TRUE(execute(lib.db(), "INSERT INTO categories (id, name) VALUES (7, 'c')"));
    auto one = add_sound_row(lib, "/1");
    auto two = add_sound_row(lib, "/2");
    auto three = add_sound_row(lib, "/3");
    ASSERT_TRUE(execute(
        lib.db(), "UPDATE sounds SET play_count = 1, last_played_ms = 2000 WHERE id = ?1", {one}));
    ASSERT_TRUE(execute(lib.db(),
                        "UPDATE sounds SET play_count = 3, last_played_ms = 1000, favorite = 1 "
                        "WHERE id = ?1",
                        {two}));
    ASSERT_TRUE(execute(lib.db(),
                        "UPDATE sounds SET play_count = 4, category_id = 7, hotkey = 'F8' WHERE id "
                        "= ?1",
                        {three}));
    // The list holds the kept sound itself and an id that does not exist; both must be passed over
    // without failing the merge.
    ASSERT_TRUE(merge_sound_stats(lib, one, {one, two, 404, three}));
    auto kept = **get_sound(lib, one);
    // 1 of its own, plus 3 and 4 from the merged sounds. Counting the kept sound again would give
    // 9.
    EXPECT_EQ(kept.play_count, 8);
    // The second sound's 1000 is older and the third was never played, so the kept sound's own
    // time stands.
    EXPECT_EQ(kept.last_played_ms, 2000);
    EXPECT_TRUE(kept.favorite);
    EXPECT_EQ(kept.category_id, 7);
    EXPECT_EQ(kept.hotkey, "F8");
    // The hotkey moved rather than being copied, as two rows cannot hold the same one.
    EXPECT_FALSE((*get_sound(lib, three))->hotkey);
    EXPECT_EQ((*get_sound(lib, two))->play_count, 3);  // merged sounds stay otherwise as they were

    // A kept sound with a hotkey keeps it; the merged one keeps its own.
    auto four = add_sound_row(lib, "/4");
    ASSERT_TRUE(execute(
        lib.db(), "UPDATE sounds SET hotkey = 'F9', last_played_ms = 3000 WHERE id = ?1", {four}));
    ASSERT_TRUE(merge_sound_stats(lib, one, {four}));
    EXPECT_EQ((*get_sound(lib, one))->hotkey, "F8");
    // Holding on to its hotkey does not stop the other statistics from folding in: 3000 is later
    // than 2000.
    EXPECT_EQ((*get_sound(lib, one))->last_played_ms, 3000);
    EXPECT_EQ((*get_sound(lib, four))->hotkey, "F9");

    EXPECT_EQ(merge_sound_stats(lib, 12345, {one}).error().text(), "tutulacak ses yok");
}

TEST(Hotkeys, AFailedMergeChangesNothing) {
    auto lib = testing::memory_library();
    auto keep = add_sound_row(lib, "/k");
    auto a = add_sound_row(lib, "/a");
    auto b = add_sound_row(lib, "/b");
    // A count above zero makes the first fold visible: if it outlived the failure, the kept sound
    // would show 5.
    ASSERT_TRUE(execute(lib.db(), "UPDATE sounds SET play_count = 5 WHERE id = ?1", {a}));
    // A row that cannot be read fails the merge after the first fold.
    ASSERT_TRUE(execute(lib.db(), "UPDATE sounds SET hotkey = x'00' WHERE id = ?1", {b}));
    // The order matters: `a` is folded in first, then `b` fails on its blob hotkey, so the 0 below
    // proves that finished work was rolled back.
    ASSERT_FALSE(merge_sound_stats(lib, keep, {a, b}));
    EXPECT_EQ(query_text(lib, "SELECT play_count FROM sounds WHERE id = " + std::to_string(keep)),
              "0");
}

}  // namespace
}  // namespace tulmo::core
