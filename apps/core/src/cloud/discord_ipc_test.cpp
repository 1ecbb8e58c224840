/*
 * Checks the order and length filter of the socket candidates, and the texts of the activity
 * object, without a running Discord client. The candidate tests change the process environment
 * through a scoped helper, so they must not run beside threads that read it.
 */
#include "cloud/discord_ipc.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace tulmo::core::cloud {
namespace {

// Sets the four base variables for one check and puts them back after.
class BaseVariables {
  public:
    // A null argument unsets its variable, while an empty string sets it to empty; the candidate
    // search has to treat both alike.
    BaseVariables(const char* xdg, const char* tmpdir, const char* tmp, const char* temp) {
        for (int i = 0; i < 4; ++i) {
            // Copied into a string because the pointer from getenv may no longer be valid once
            // setenv changes the variable. A variable that was unset stays nullopt, and the
            // destructor unsets it again.
            if (const char* old = std::getenv(kNames[i])) m_old[i] = old;
        }
        const char* values[] = {xdg, tmpdir, tmp, temp};
        for (int i = 0; i < 4; ++i) {
            if (values[i])
                ::setenv(kNames[i], values[i], 1);
            else
                ::unsetenv(kNames[i]);
        }
    }
    ~BaseVariables() {
        for (int i = 0; i < 4; ++i) {
            if (m_old[i])
                ::setenv(kNames[i], m_old[i]->c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }

  private:
    static constexpr const char* kNames[] = {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"};
    std::optional<std::string> m_old[4];
};

TEST(DiscordSockets, CandidatesGoByNumberThenPackageFolder) {
    {
        BaseVariables v("/run/user/7", "/t", nullptr, nullptr);
        const auto c = discord_socket_candidates();
        // Ten numbers times four folders; the number changes slowest, so index 4 is back in the
        // base folder with number 1.
        ASSERT_EQ(c.size(), 40u);
        EXPECT_EQ(c[0], "/run/user/7/discord-ipc-0");
        EXPECT_EQ(c[1], "/run/user/7/app/com.discordapp.Discord/discord-ipc-0");
        EXPECT_EQ(c[2], "/run/user/7/snap.discord/discord-ipc-0");
        EXPECT_EQ(c[3], "/run/user/7/snap.discord-canary/discord-ipc-0");
        EXPECT_EQ(c[4], "/run/user/7/discord-ipc-1");
        EXPECT_EQ(c[39], "/run/user/7/snap.discord-canary/discord-ipc-9");
    }
    // The first row has an empty XDG_RUNTIME_DIR and must fall through to TMPDIR; each later row
    // removes more variables until the fixed folder is left.
    struct Case {
        const char* xdg;
        const char* tmpdir;
        const char* tmp;
        const char* temp;
        const char* first;
    } cases[] = {
        {"", "/a", "/b", "/c", "/a/discord-ipc-0"},
        {nullptr, nullptr, "/b", "/c", "/b/discord-ipc-0"},
        {nullptr, nullptr, nullptr, "/c", "/c/discord-ipc-0"},
        {nullptr, nullptr, nullptr, nullptr, "/tmp/discord-ipc-0"},
    };
    for (const auto& k : cases) {
        BaseVariables v(k.xdg, k.tmpdir, k.tmp, k.temp);
        EXPECT_EQ(discord_socket_candidates().front(), k.first);
    }
    // A base so long that the package folders' paths pass 107 bytes.
    const std::string base = "/" + std::string(75, 'd');
    // The base is 76 bytes. With number 0 the four paths take 90, 117, 103 and 110 bytes, so the
    // base folder and "snap.discord" stay under the limit and give two paths for each of ten
    // numbers.
    BaseVariables v(base.c_str(), nullptr, nullptr, nullptr);
    const auto c = discord_socket_candidates();
    ASSERT_EQ(c.size(), 20u);
    EXPECT_EQ(c[0], base + "/discord-ipc-0");
    EXPECT_EQ(c[1], base + "/snap.discord/discord-ipc-0");
    for (const auto& p : c) EXPECT_LE(p.native().size(), 107u);
}

TEST(DiscordActivity, StateAndDetailsFollowTheView) {
    struct Case {
        PresenceView view;
        const char* details;
        const char* state;
    } cases[] = {
        {{std::nullopt, 12, 0, false}, "Soundboard", "12 ses"},
        {{std::nullopt, 12, 3, true}, "▶ Ses çalıyor", "12 ses · 3 kısayol"},
        {{std::string("korna"), 1234, 1, true}, "▶ korna", "1234 ses · 1 kısayol"},
        {{std::string("korna"), 0, 0, false}, "Soundboard", "0 ses"},
    };
    // The last row has a name but is not audible, so the name must not show up in the details.
    for (const auto& c : cases) {
        const auto a = build_presence_activity(c.view, 77);
        EXPECT_EQ(a["details"], c.details);
        EXPECT_EQ(a["state"], c.state);
        EXPECT_EQ(a["timestamps"], (base::Json{{"start", 77}}));
        EXPECT_EQ(a["type"], 0);
    }
}

}  // namespace
}  // namespace tulmo::core::cloud
