/*
 * Runs create, open and remove on real objects in /dev/shm, under a prefix of the test process's
 * own. The tests share the section name "sec", so each relies on the teardown before it to have
 * removed the object.
 */
#include "platform/shm.h"

#include <cstring>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tulmo::platform {
namespace {

class ShmTest : public ::testing::Test {
  protected:
    void SetUp() override { set_shm_name_prefix(fmt::format("tulmo-test-{}-shm.", ::getpid())); }
    void TearDown() override {
        (void)shm_remove("sec");
        set_shm_name_prefix("");
    }
    static std::filesystem::path file() {
        return std::filesystem::path("/dev/shm") / (shm_name_prefix() + "sec");
    }
};

TEST_F(ShmTest, CreatedObjectIsPrivateZeroedAndSharedWithAnOpener) {
    auto made = SharedMemory::create("sec", 8192);
    ASSERT_TRUE(made) << made.error().error.text();
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 8192);
    auto* bytes = static_cast<unsigned char*>(made->data());
    // Samples every 512th byte, 16 in all, over both 4096-byte halves.
    for (std::size_t i = 0; i < 8192; i += 512) EXPECT_EQ(bytes[i], 0);

    auto opened = SharedMemory::open("sec", 8192);
    ASSERT_TRUE(opened) << opened.error().error.text();
    // Written through one mapping and read through the other, which proves that both show the same
    // memory.
    std::memcpy(made->data(), "TLMI", 4);
    EXPECT_EQ(std::memcmp(opened->data(), "TLMI", 4), 0);

    // `made` is still mapped, but the existing name alone is enough for EEXIST.
    auto again = SharedMemory::create("sec", 8192);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, ShmFailure::Open);
    EXPECT_EQ(again.error().err, EEXIST);
}

TEST_F(ShmTest, OpenRefusesMissingAndWrongSizedObjects) {
    auto missing = SharedMemory::open("sec", 4096);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ShmFailure::Open);
    EXPECT_EQ(missing.error().err, ENOENT);

    // The returned SharedMemory is dropped at once, yet the object stays, so the opens below reach
    // the size check.
    ASSERT_TRUE(SharedMemory::create("sec", 4096));
    // Both a larger and a smaller size are refused: the match must be exact.
    for (std::size_t size : {std::size_t(8192), std::size_t(2048)}) {
        auto wrong = SharedMemory::open("sec", size);
        ASSERT_FALSE(wrong) << size;
        EXPECT_EQ(wrong.error().kind, ShmFailure::Size) << size;
    }
}

TEST_F(ShmTest, NamesCarryThePrefixAndStayOneComponent) {
    EXPECT_EQ(*shm_object_name("TulmoMicFeed.v1"), "/" + shm_name_prefix() + "TulmoMicFeed.v1");
    EXPECT_FALSE(shm_object_name(""));
    EXPECT_FALSE(shm_object_name("a/b"));
    // An empty prefix brings back the default built from the user id.
    set_shm_name_prefix("");
    EXPECT_EQ(shm_name_prefix(), fmt::format("tulmo-{}.", ::geteuid()));
}

}  // namespace
}  // namespace tulmo::platform
