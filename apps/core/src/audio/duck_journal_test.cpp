/*
 * Pins the text format of the ducking journal from both sides. Entries go to compact JSON and text
 * is parsed back by a reader that is lenient about layout and strict about content. The last test
 * takes the same path through a real file, where each write replaces the previous journal and an
 * unreadable one counts as empty.
 */
#include "audio/duck_journal.h"

#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

TEST(DuckJournal, CompactTextWithShortestNumbers) {
    EXPECT_EQ(duck_journal_text({}), "[]");
    // The first instance holds a quote, which must come out escaped, and the last a NaN, which
    // JSON has no number for, so null is written.
    const std::vector<Saved> entries{
        {"{0.0.0.00000000}.{a}|/usr/bin/x\"y%b{00000000-0000-0000-0000-000000000000}|1%b42", 0.8f,
         0.4f},
        {"b", 1.0f, 0.0f},
        {"c", 1e-7f, std::numeric_limits<float>::quiet_NaN()},
    };
    EXPECT_EQ(duck_journal_text(entries),
              "[{\"instance\":\"{0.0.0.00000000}.{a}|/usr/bin/x\\\"y%b{00000000-0000-0000-0000-"
              "000000000000}|1%b42\",\"original\":0.8,\"set\":0.4},"
              "{\"instance\":\"b\",\"original\":1.0,\"set\":0.0},"
              "{\"instance\":\"c\",\"original\":1e-7,\"set\":null}]");
}

TEST(DuckJournal, ReadingAcceptsWhiteSpaceExtraMembersAndArrays) {
    auto e = parse_duck_journal(
        " [\n\t{\"set\": 0.4, \"x\": [1, {}], \"instance\": \"a\", \"original\": 8e-1},\r\n"
        "  [\"b\", 1, 0]\n] ");
    ASSERT_TRUE(e);
    ASSERT_EQ(e->size(), 2u);
    EXPECT_EQ((*e)[0].instance, "a");
    EXPECT_EQ((*e)[0].original, 0.8f);
    EXPECT_EQ((*e)[0].set, 0.4f);
    // Neither flag is part of the text, so a parsed entry starts with both cleared.
    EXPECT_FALSE((*e)[0].applied);
    EXPECT_FALSE((*e)[0].stale);
    EXPECT_EQ((*e)[1].instance, "b");
    EXPECT_EQ((*e)[1].original, 1.0f);
    EXPECT_TRUE(parse_duck_journal("[]"));
}

// One bad entry rejects the whole text instead of yielding the good ones, so a restore never works
// from half a list.
TEST(DuckJournal, AnyFaultMakesTheWholeFileUnreadable) {
    for (const char* bad : {
             "[{\"instance\":\"a\",\"original\":1,\"set\":0.5},]",  // trailing comma
             "[{\"instance\":\"a\",\"original\":1}]",               // missing member
             "[{\"instance\":\"a\",\"original\":1,\"set\":0.5,\"set\":0.4}]",
             "[{\"instance\":\"a\",\"original\":null,\"set\":0.5}]",
             "[{\"instance\":1,\"original\":1,\"set\":0.5}]",
             "[{\"instance\":\"a\",\"original\":\"1\",\"set\":0.5}]",
             "[{\"instance\":\"a\",\"original\":true,\"set\":0.5}]",
             "[[\"a\",1]]",
             "[[\"a\",1,0.5,2]]",
             "[\"a\"]",
             "{\"instance\":\"a\",\"original\":1,\"set\":0.5}",
             "[] x",
             "",
         }) {
        EXPECT_FALSE(parse_duck_journal(bad)) << bad;
    }
}

TEST(DuckJournal, WriteReplacesTheFileWholeAndPrivately) {
    testing::ShellFolders dir;
    std::filesystem::create_directories(dir.data());
    const auto path = duck_journal_path(dir.data());
    EXPECT_EQ(path.filename(), "duck.json");
    EXPECT_TRUE(read_duck_journal(path).empty());  // missing
    ASSERT_TRUE(write_duck_journal(path, {{"a", 0.8f, 0.4f}}));
    // The second write must leave exactly its own two entries, not add to the first.
    ASSERT_TRUE(write_duck_journal(path, {{"a", 0.8f, 0.4f}, {"b", 0.5f, 0.25f}}));
    EXPECT_EQ(*dir.read("duck.json"),
              "[{\"instance\":\"a\",\"original\":0.8,\"set\":0.4},"
              "{\"instance\":\"b\",\"original\":0.5,\"set\":0.25}]");
    const auto back = read_duck_journal(path);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].set, 0.25f);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read or write it; the mask strips the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the journal is left in the folder.
    std::size_t files = 0;
    // A temporary file left behind by either write would raise the count above 1.
    for (const auto& f : std::filesystem::directory_iterator(dir.data()))
        files += f.path().filename() != "core.log";
    EXPECT_EQ(files, 1u);

    dir.write("duck.json", "[{\"instance\":\"a\"},]");
    // The entry before the trailing comma is not salvaged.
    EXPECT_TRUE(read_duck_journal(path).empty());
}

}  // namespace
}  // namespace tulmo::core
