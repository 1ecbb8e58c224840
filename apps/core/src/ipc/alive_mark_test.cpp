/*
 * Writes the mark over an existing file in a test folder and checks both its format and its value.
 */
#include "ipc/alive_mark.h"

#include <regex>

#include <gtest/gtest.h>

#include "base/clock.h"

#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

TEST(AliveMark, HoldsTheUnixSecondsAsDigitsOnly) {
    testing::ShellFolders dir;
    // A longer old text would leave a tail behind if the write did not replace the whole file.
    dir.write("alive", "old contents, longer than the new ones");
    const std::int64_t before = base::now_ms() / 1000;
    ASSERT_TRUE(write_alive_mark());
    auto text = dir.read("alive");
    ASSERT_TRUE(text);
    EXPECT_TRUE(std::regex_match(*text, std::regex("[0-9]{10}"))) << *text;
    const std::int64_t written = std::stoll(*text);
    // Bounds taken before and after the write allow for a second passing in between.
    EXPECT_GE(written, before);
    EXPECT_LE(written, base::now_ms() / 1000);
}

}  // namespace
}  // namespace tulmo::core
