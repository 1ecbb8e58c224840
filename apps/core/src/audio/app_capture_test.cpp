/*
 * Checks name matching, display names, the choice of a process and the error texts on fixed
 * values, without looking at running processes.
 */
#include "audio/app_capture.h"

#include <vector>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

TEST(AppCapture, NamesMatchIgnoringAsciiCaseWithOrWithoutExe) {
    struct Case {
        const char* exe;
        const char* wanted;
        bool match;
    };
    // One suffix at most is dropped: "Discord.exe.exe" becomes "Discord.exe", which differs from
    // "Discord". Letters outside ASCII are compared byte for byte, so "Ç" and "ç" stay different.
    for (const Case& c : std::vector<Case>{
             {"Discord", "Discord.exe", true},
             {"Discord", "discord.EXE", true},
             {"Discord", "Discord", true},
             {"game.exe", "game", true},  // a program run through a Windows loader
             {"Discord", "Discord.ex", false},
             {"Discord", "Discord.exe.exe", false},
             {"Discordx", "Discord.exe", false},
             {"Çalar", "Çalar.exe", true},
             {"Çalar", "çalar.exe", false},  // only ASCII letters fold
             {"İz", "iz", false},
             {"", ".exe", false},
         }) {
        EXPECT_EQ(app_name_matches(c.exe, c.wanted), c.match) << c.exe << " ~ " << c.wanted;
    }
}

// Stricter than matching: a mixed-case ".Exe" stays in the displayed name although
// `app_name_matches` would ignore it.
TEST(AppCapture, DisplayNameDropsOnlyLowerOrUpperExe) {
    EXPECT_EQ(app_display_name("Discord.exe"), "Discord");
    EXPECT_EQ(app_display_name("GAME.EXE"), "GAME");
    EXPECT_EQ(app_display_name("game.Exe"), "game.Exe");
    EXPECT_EQ(app_display_name("game"), "game");
}

TEST(AppCapture, ChoosesTheRootOfTheApplicationsTree) {
    const std::vector<AppProcess> procs{
        {100, 1, "bash"},      {200, 150, "Discord"},  // a child, listed first
        {150, 1, "Discord"},                           // its parent
        {300, 150, "Discord"}, {400, 1, "other"},
    };
    // 200 comes first in the list, but its parent 150 is a match too. The parent of 150 is 1,
    // which is not a match, so 150 is the root.
    EXPECT_EQ(choose_app_process(procs, "Discord.exe"), 150u);
    EXPECT_EQ(choose_app_process(procs, "discord.EXE"), 150u);
    EXPECT_EQ(choose_app_process(procs, "missing.exe"), std::nullopt);
    EXPECT_EQ(choose_app_process({}, "Discord.exe"), std::nullopt);
    // Every match has a matching parent (a loop): the first match.
    const std::vector<AppProcess> loop{{5, 6, "a"}, {6, 5, "a"}};
    EXPECT_EQ(choose_app_process(loop, "a"), 5u);
}

// The display text carries the name bare, while the debug text puts it in quotes.
TEST(AppCapture, NotRunningTexts) {
    const AppNotRunning e{"game"};
    EXPECT_EQ(e.text(), "game açık değil — açılınca kayıt kendiliğinden başlar");
    EXPECT_EQ(e.debug_text(), "AppNotRunning(\"game\")");
}

}  // namespace
}  // namespace tulmo::core
