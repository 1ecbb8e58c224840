/*
 * Runs the test child in a mode that hands its process over to a program beside it, once to a
 * program that exists and once to a missing one. The captured output and exit status show whether
 * the new program got its arguments intact or the error named the path that was tried.
 */
#include "platform/exec.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/testing/test_support.h"

namespace fs = std::filesystem;

namespace tulmo::platform {
namespace {

TEST(ReplaceWithSibling, TheSiblingTakesOverOrTheErrorNamesItsPath) {
    const fs::path self = fs::canonical(testing::testchild_path());
    // A space, an empty string and non-ASCII letters: each must arrive as one argument with its
    // bytes unchanged.
    const std::vector<std::string> args = {"with space", "", "ünicode ığ"};
    struct Case {
        std::string sibling;
        int status;
    } cases[] = {{self.filename().string(), 0}, {"tulmo-no-such-program", 3}};
    for (const auto& c : cases) {
        // The test child's "sibling" mode hands over to the program named,
        // here the test child again printing its arguments.
        auto o = testing::testchild({"sibling", c.sibling, "args"});
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        auto run = run_captured(o, 5000);
        ASSERT_TRUE(run) << run.error().text();
        EXPECT_EQ(run->status, c.status) << c.sibling;
        if (c.status == 0) {
            std::string want;
            // A NUL ends each argument, so the empty one still shows up, as a NUL on its own.
            for (const auto& a : args) want += a + '\0';
            EXPECT_EQ(run->output, want);
        } else {
            // Only the start is compared, since the system's own error text follows the path and
            // the phrase.
            const std::string said = (self.parent_path() / c.sibling).string() + " başlatılamadı";
            EXPECT_TRUE(run->output.starts_with(said)) << run->output;
        }
    }
}

}  // namespace
}  // namespace tulmo::platform
