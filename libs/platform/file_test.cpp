#include "platform/file.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/test_support.h"
#include "platform/whole_file.h"

namespace tulmo::platform {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(File, ExclusiveCreateIsPrivateAndRefusesAnExistingPath) {
    testing::TempDir dir;
    const auto path = dir / "new.bin";
    auto file = File::create_new(path, 0600);
    ASSERT_TRUE(file) << file.error();
    auto again = File::create_new(path, 0600);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), EEXIST);
    auto owner = owner_and_mode(path);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->mode, 0600u);
    EXPECT_EQ(owner->uid, current_uid());
    EXPECT_TRUE(owned_by_me_and_private(path));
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
    ASSERT_TRUE(file->write_all(bytes_of("b")));
    ASSERT_TRUE(file->sync());
    EXPECT_EQ(file->size().value(), 9u);
    ASSERT_TRUE(file->close());
    EXPECT_FALSE(file->is_open());
    EXPECT_EQ(read_file(path).value(), "aaXYaaaab");

    auto reader = File::open_read(path);
    ASSERT_TRUE(reader);
    std::vector<std::uint8_t> out(16);
    EXPECT_EQ(reader->read(out).value(), 9u);
    EXPECT_EQ(reader->read(out).value(), 0u);
    EXPECT_EQ(File::open_read(dir / "missing").error(), ENOENT);
}

TEST(File, RenamesNeverReplaceAndOnlyEmptyFoldersGo) {
    testing::TempDir dir;
    ASSERT_TRUE(replace_file(dir / "a", "a"));
    ASSERT_TRUE(replace_file(dir / "b", "b"));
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
    EXPECT_FALSE(remove_empty_dir(dir / "c")) << "a file is never removed";
    std::filesystem::create_directory(dir / "empty");
    EXPECT_TRUE(remove_empty_dir(dir / "empty"));
    EXPECT_FALSE(std::filesystem::exists(dir / "empty"));
}

}  // namespace
}  // namespace tulmo::platform
