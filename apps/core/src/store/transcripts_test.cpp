/*
 * Checks the transcript and kind functions against an in-memory library, comparing both the raw
 * column texts and the values read back. The tests cover the stored JSON forms, damaged lists, the
 * work lists with their counts, and the precedence of a user's kind over a detected one. Several
 * steps build on the rows left by earlier ones, so their order within a test matters.
 */
#include "store/transcripts.h"

#include <gtest/gtest.h>

#include "store/testing/library_testing.h"

namespace tulmo::core {
namespace {

using testing::add_sound_row;
using testing::query_text;

TEST(Transcripts, StoredForms) {
    auto lib = testing::memory_library();
    auto id = add_sound_row(lib, "/a");
    Transcript t;
    t.text = "  merhaba dünya ";
    t.lang = "tr";
    // The quotes inside the text exercise the escaping, and the negative start shows that times
    // are stored without a range check.
    t.segments = {{1840, "merhaba \"dünya\""}, {-5, "x"}};
    t.words = {{1840, 2100, "merhaba"}};
    ASSERT_TRUE(save_transcript(lib, id, t));
    EXPECT_EQ(query_text(lib, "SELECT transcript FROM sounds"), "  merhaba dünya ");
    EXPECT_EQ(query_text(lib, "SELECT transcript_state FROM sounds"), "done");
    EXPECT_EQ(query_text(lib, "SELECT transcript_segments FROM sounds"),
              "[[1840,\"merhaba \\\"dünya\\\"\"],[-5,\"x\"]]");
    EXPECT_EQ(query_text(lib, "SELECT transcript_words FROM sounds"), "[[1840,2100,\"merhaba\"]]");
    // The value comes from the clock, so the test can only require that one was written.
    EXPECT_NE(query_text(lib, "SELECT transcript_ms FROM sounds"), "NULL");

    // The first star unwraps the Result, the second the optional that tells whether the row
    // exists.
    auto back = **get_transcript(lib, id);
    EXPECT_EQ(back.text, "  merhaba dünya ");
    EXPECT_EQ(back.lang, "tr");
    ASSERT_EQ(back.segments.size(), 2u);
    EXPECT_EQ(back.segments[0], (std::pair<std::int64_t, std::string>{1840, "merhaba \"dünya\""}));
    ASSERT_EQ(back.words.size(), 1u);
    EXPECT_EQ(std::get<1>(back.words[0]), 2100);

    Transcript blank;
    // A tab and an ideographic space: blank is meant in the Unicode sense, not just ASCII.
    blank.text = " \t\u3000";
    ASSERT_TRUE(save_transcript(lib, id, blank));
    // Saving over the first transcript must also clear its language and words. Segments become
    // "[]" while words become NULL.
    EXPECT_EQ(query_text(lib,
                         "SELECT coalesce(transcript, 'NULL') || '|' || transcript_segments || "
                         "'|' || transcript_state || '|' || coalesce(transcript_words, 'NULL') "
                         "|| '|' || coalesce(transcript_lang, 'NULL') FROM sounds"),
              "NULL|[]|empty|NULL|NULL");

    EXPECT_EQ(save_transcript(lib, 42, t).error().text(), "ses bulunamadı: #42");
    // The same unknown id that makes saving fail reads as a success with nothing in it.
    EXPECT_FALSE(*get_transcript(lib, 42));
}

TEST(Transcripts, UnreadableListsReadEmpty) {
    auto lib = testing::memory_library();
    auto id = add_sound_row(lib, "/a");
    // Each segments text fails for its own reason: trailing characters, a fractional number type,
    // a tuple of three, and an object in place of the array. The words stay valid, which shows
    // that the columns are judged apart.
    const char* cases[][2] = {{"[[1,\"a\"]] x", "[[1,2,\"w\"]]"},
                              {"[[1.0,\"a\"]]", "[[1,2,\"w\"]]"},
                              {"[[1,\"a\",3]]", "[[1,2,\"w\"]]"},
                              {"{}", "[[1,2,\"w\"]]"}};
    for (auto& c : cases) {
        ASSERT_TRUE(execute(lib.db(),
                            "UPDATE sounds SET transcript = 't', transcript_segments = ?1, "
                            "transcript_words = ?2",
                            {c[0], c[1]}));
        auto t = **get_transcript(lib, id);
        EXPECT_TRUE(t.segments.empty()) << c[0];
        EXPECT_EQ(t.words.size(), 1u);
        EXPECT_EQ(t.text, "t");
    }
    // White space around the array is still valid JSON, so this list is read.
    ASSERT_TRUE(execute(lib.db(), "UPDATE sounds SET transcript_segments = ' [[7,\"a\"]]\n'"));
    EXPECT_EQ((**get_transcript(lib, id)).segments.size(), 1u);
}

TEST(Transcripts, StatesWorkListsAndCounts) {
    auto lib = testing::memory_library();
    // The last argument is the time added. With 100, 300 and 200 the newest-first order is b, c,
    // a, which differs from the order of insertion.
    auto a = add_sound_row(lib, "/a", "a", "", 0, 100);
    auto b = add_sound_row(lib, "/b", "b", "", 0, 300);
    auto c = add_sound_row(lib, "/c", "c", "", 0, 200);
    ASSERT_TRUE(set_transcript_state(lib, b, "error"));
    ASSERT_TRUE(set_transcript_state(lib, c, "running"));
    EXPECT_EQ(*sounds_needing_transcript(lib, false), (std::vector<SoundPathRow>{{a, "/a"}}));
    EXPECT_EQ(*sounds_needing_transcript(lib, true),
              (std::vector<SoundPathRow>{{b, "/b"}, {c, "/c"}, {a, "/a"}}));
    Transcript t;
    t.text = "x";
    ASSERT_TRUE(save_transcript(lib, a, t));
    // Only a is finished; "error" and "running" count towards the total alone.
    EXPECT_EQ(*transcript_progress_counts(lib), (std::pair<std::int64_t, std::int64_t>{1, 3}));
    ASSERT_TRUE(set_transcript_state(lib, b, std::nullopt));
    // Now b has no state, a is "done" and c is "running", so b is the single sound left without
    // retry.
    EXPECT_EQ(sounds_needing_transcript(lib, false)->size(), 1u);
    // Three rows are reported although only a held a transcript.
    EXPECT_EQ(*clear_all_transcripts(lib), 3);
    EXPECT_EQ(sounds_needing_transcript(lib, false)->size(), 3u);
    EXPECT_EQ(transcript_progress_counts(lib)->first, 0);
}

TEST(Transcripts, KindsDetectedAndChosen) {
    auto lib = testing::memory_library();
    auto a = add_sound_row(lib, "/a", "a", "", 0, 100);
    auto b = add_sound_row(lib, "/b", "b", "", 0, 200);
    // Both sounds qualify, and the limit of 1 keeps the newer one.
    EXPECT_EQ(*sounds_needing_kind(lib, 1), (std::vector<SoundPathRow>{{b, "/b"}}));
    ASSERT_TRUE(set_user_kind(lib, a, "speech"));
    // The detection reports success but must leave the row alone, as the next check shows.
    ASSERT_TRUE(store_detected_kind(lib, a, "music", false));
    // The three columns joined: kind "speech", kind_sure 1, kind_user 1.
    EXPECT_EQ(query_text(lib, "SELECT kind || kind_sure || kind_user FROM sounds WHERE id = 1"),
              "speech11");
    ASSERT_TRUE(store_detected_kind(lib, b, "effect", true));
    EXPECT_TRUE(sounds_needing_kind(lib, 10)->empty());
    EXPECT_EQ(*kind_progress_counts(lib), (std::pair<std::int64_t, std::int64_t>{2, 2}));
    ASSERT_TRUE(set_user_kind(lib, a, std::nullopt));
    EXPECT_EQ(*sounds_needing_kind(lib, 10), (std::vector<SoundPathRow>{{a, "/a"}}));
    // A user choice counts even with no kind text.
    ASSERT_TRUE(execute(lib.db(), "UPDATE sounds SET kind_user = 1 WHERE id = ?1", {a}));
    // Here b counts through its kind and a only through the user flag.
    EXPECT_EQ(kind_progress_counts(lib)->first, 2);
}

}  // namespace
}  // namespace tulmo::core
