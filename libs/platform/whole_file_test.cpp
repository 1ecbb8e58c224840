/*
 * Checks whole-file reading and replacing against real files in a temporary folder that each test
 * makes for itself. The cases cover the mode and leftovers of a replaced file, the error texts,
 * and the size limits on both sides of their edges.
 */
#include "platform/whole_file.h"

#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/testing/test_support.h"

namespace tulmo::platform {
namespace {

TEST(WholeFile, ReplaceWritesAPrivateFileAndLeavesNoTemporary) {
    testing::TempDir dir;
    auto path = dir / "record.txt";
    ASSERT_TRUE(replace_file(path, "first"));
    // The second call has to replace an existing file, not just create one.
    ASSERT_TRUE(replace_file(path, "second, longer"));
    EXPECT_EQ(read_file(path).value(), "second, longer");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    // Only record.txt remains, so both temporary names are gone.
    EXPECT_EQ(entries, 1);
}

TEST(WholeFile, ReplaceIntoAMissingFolderFailsAndReadOfAMissingFileFails) {
    testing::TempDir dir;
    // The temporary file goes beside the target, so a missing folder already fails its creation.
    auto w = replace_file(dir / "no" / "such.txt", "x");
    ASSERT_FALSE(w);
    EXPECT_NE(w.error().text().find("dosya yazılamadı: "), std::string::npos);
    auto r = read_file(dir / "missing");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("dosya okunamadı: "), std::string::npos);
}

TEST(WholeFile, TailReadsTheLastBytesOnlyOfALongFile) {
    testing::TempDir dir;
    auto path = dir / "log";
    std::string text;
    // The digits 0 to 9 repeat to make 1000 bytes, so the last ten start at offset 990.
    for (int i = 0; i < 1000; ++i) text += std::to_string(i % 10);
    ASSERT_TRUE(replace_file(path, text));
    EXPECT_EQ(read_file_tail(path, 10).value(), text.substr(990));
    EXPECT_EQ(read_file_tail(path, 1000).value(), text);  // exactly the size: from 0
    EXPECT_EQ(read_file_tail(path, 5000).value(), text);  // shorter file: all of it
}

TEST(WholeFile, BoundedReadTakesOnlyASmallRegularFile) {
    testing::TempDir dir;
    const auto file = dir.path() / "f";
    ASSERT_TRUE(replace_file(file, "12345"));
    EXPECT_EQ(read_regular_file_bounded(file, 5).value_or("?"), "12345");
    // One byte over the limit fails outright; the contents are not cut to fit.
    EXPECT_FALSE(read_regular_file_bounded(file, 4));
    // A FIFO fails at once instead of blocking; a folder and a link fail.
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(read_regular_file_bounded(fifo, 100));
    EXPECT_FALSE(read_regular_file_bounded(dir.path(), 100));
    std::filesystem::create_symlink(file, dir.path() / "link");
    // The target passes when read by its own name, so the link itself is what is refused.
    EXPECT_FALSE(read_regular_file_bounded(dir.path() / "link", 100));
    // This device never reaches an end; it is refused by its type before any read.
    EXPECT_FALSE(read_regular_file_bounded("/dev/zero", 100));
}

}  // namespace
}  // namespace tulmo::platform
