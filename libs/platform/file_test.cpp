/*
 * Exercises the file layer on real files in a temporary folder made anew for each test. Files are
 * set up through File itself or replace_file, then checked through a second route such as
 * read_file, owner_and_mode or stat_entry. Besides plain success, the tests pin the exact errno
 * values for refused paths and the rule that a failed rename leaves its target as it was.
 */
#include "platform/file.h"

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/testing/test_support.h"
#include "platform/whole_file.h"

namespace tulmo::platform {
namespace {

// A view and not a copy: the string must outlive the span. The temporaries passed below last until
// the end of the full expression, which covers the write.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(File, ExclusiveCreateIsPrivateAndRefusesAnExistingPath) {
    testing::TempDir dir;
    const auto path = dir / "new.bin";
    auto file = File::create_new(path, 0600);
    ASSERT_TRUE(file) << file.error();
    // The first File is still open here; it is the existing path that makes the second create
    // fail, not a lock.
    auto again = File::create_new(path, 0600);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), EEXIST);
    auto owner = owner_and_mode(path);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->mode, 0600u);
    EXPECT_EQ(owner->uid, current_uid());
    EXPECT_TRUE(owned_by_me_and_private(path));
    // 0644 adds read bits for group and others, which is enough to lose the private status while
    // the owner stays the same.
    ASSERT_TRUE(set_mode(path, 0644));
    EXPECT_FALSE(owned_by_me_and_private(path));
    EXPECT_FALSE(owned_by_me_and_private(dir / "missing"));
}

TEST(File, PositionedWritesPatchWithoutMovingTheEnd) {
    testing::TempDir dir;
    const auto path = dir / "patched.bin";
    auto file = File::create_or_truncate(path, 0600);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all(bytes_of("aaaaaaaa")));
    ASSERT_TRUE(file->write_all_at(bytes_of("XY"), 2));
    // Shows that the positioned write left the position alone: eight bytes put it at 8, "XY"
    // replaces bytes 2 and 3, and "b" still lands at 8. The file ends with 9 bytes, "aaXYaaaab".
    ASSERT_TRUE(file->write_all(bytes_of("b")));
    ASSERT_TRUE(file->sync());
    EXPECT_EQ(file->size().value(), 9u);
    ASSERT_TRUE(file->close());
    EXPECT_FALSE(file->is_open());
    EXPECT_EQ(read_file(path).value(), "aaXYaaaab");

    auto reader = File::open_read(path);
    ASSERT_TRUE(reader);
    std::vector<std::uint8_t> out(16);
    // The buffer has room for 16, so the first read stops short at the file's 9 bytes and the
    // second reports the end with 0.
    EXPECT_EQ(reader->read(out).value(), 9u);
    EXPECT_EQ(reader->read(out).value(), 0u);
    EXPECT_EQ(File::open_read(dir / "missing").error(), ENOENT);
}

TEST(File, OnlyRegularFilesOpenAndNothingBlocks) {
    testing::TempDir dir;
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // open_read follows links, so the link to a device must be refused just like the device
    // itself.
    std::filesystem::create_symlink("/dev/zero", dir.path() / "zero-link");
    // A FIFO with no writer would hold a blocking open for ever.
    for (const auto& p : {fifo, std::filesystem::path("/dev/zero"),
                          std::filesystem::path("/dev/urandom"), dir.path() / "zero-link"}) {
        auto f = File::open_read(p);
        ASSERT_FALSE(f) << p;
        EXPECT_EQ(f.error(), kNotRegularFile) << p;
    }
    EXPECT_EQ(base::errno_text(kNotRegularFile),
              "normal bir dosya değil (aygıt, FIFO ya da soket okunmaz)");
    // A folder has its own code, apart from the one for devices and FIFOs.
    EXPECT_EQ(File::open_read(dir.path()).error(), EISDIR);
    // A link to a regular file is followed, and reads block as usual.
    ASSERT_TRUE(replace_file(dir.path() / "real", "abc"));
    std::filesystem::create_symlink(dir.path() / "real", dir.path() / "real-link");
    auto f = File::open_read(dir.path() / "real-link");
    ASSERT_TRUE(f);
    std::uint8_t buf[8];
    EXPECT_EQ(f->read(buf).value(), 3u);
}

TEST(File, LocksAreExclusiveAndGoWithTheDescriptor) {
    testing::TempDir dir;
    ASSERT_TRUE(replace_file(dir.path() / "f", "x"));
    auto a = File::open_read(dir.path() / "f");
    // A second open is needed: flock locks belong to the open file description, so two opens
    // compete even within one process.
    auto b = File::open_read(dir.path() / "f");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->try_lock().value());
    EXPECT_FALSE(b->try_lock().value());
    *a = File();
    // Assigning an empty File to `a` closed its descriptor, and the lock went with it without an
    // unlock call.
    EXPECT_TRUE(b->try_lock().value());
}

TEST(File, RenamesNeverReplaceAndOnlyEmptyFoldersGo) {
    testing::TempDir dir;
    ASSERT_TRUE(replace_file(dir / "a", "a"));
    ASSERT_TRUE(replace_file(dir / "b", "b"));
    // Both files exist, so the rename must fail and leave the target's old text in place.
    auto refused = rename_no_replace(dir / "a", dir / "b");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), EEXIST);
    EXPECT_EQ(read_file(dir / "b").value(), "b");
    ASSERT_TRUE(rename_no_replace(dir / "a", dir / "c"));
    sync_dir(dir.path());
    EXPECT_EQ(read_file(dir / "c").value(), "a");

    std::filesystem::create_directory(dir / "full");
    ASSERT_TRUE(replace_file(dir / "full" / "x", "x"));
    EXPECT_FALSE(remove_empty_dir(dir / "full"));
    // "c" is the regular file that the rename above produced.
    EXPECT_FALSE(remove_empty_dir(dir / "c")) << "a file is never removed";
    std::filesystem::create_directory(dir / "empty");
    EXPECT_TRUE(remove_empty_dir(dir / "empty"));
    EXPECT_FALSE(std::filesystem::exists(dir / "empty"));
}

TEST(File, ReplacingRenameAndEntryStatsOfTheEntryItself) {
    testing::TempDir dir;
    // The texts differ in length, 3 and 4 bytes, so the size of 3 checked further down also shows
    // that "b" was replaced.
    for (auto [name, text] : {std::pair{"a", "new"}, std::pair{"b", "old!"}}) {
        auto f = File::create_new(dir / name, 0600);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->write_all(bytes_of(text)));
    }
    ASSERT_TRUE(rename_replace(dir / "a", dir / "b"));
    EXPECT_EQ(*read_file(dir / "b"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    // "a" went with the first rename, so repeating it finds no source.
    EXPECT_EQ(rename_replace(dir / "a", dir / "b").error(), ENOENT);

    // Access time and modification time, in the order utimensat takes them; the 5 ns show that the
    // part below a second is kept.
    struct timespec times[2] = {{1000, 5}, {1000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "b").c_str(), times, 0), 0);
    auto st = stat_entry(dir / "b");
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->regular);
    EXPECT_EQ(st->size, 3u);
    // 1,000 s × 1,000,000,000 + 5 ns.
    EXPECT_EQ(st->mtime_ns, 1'000'000'000'005);
    std::filesystem::create_symlink(dir / "b", dir / "link");
    st = stat_entry(dir / "link");
    ASSERT_TRUE(st);
    EXPECT_FALSE(st->regular);  // the link, not its file
    // A folder is reported without an error, just not as regular.
    EXPECT_FALSE(stat_entry(dir.path()).value().regular);
    EXPECT_EQ(stat_entry(dir / "none").error(), ENOENT);
    EXPECT_GT(current_pid(), 0);
}

}  // namespace
}  // namespace tulmo::platform
