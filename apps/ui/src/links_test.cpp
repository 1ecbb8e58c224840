/*
 * Table tests for deep links and Discord login addresses, and direct comparisons for same_page. A
 * table row pairs a text with the expected verdict, and the text is printed on failure so that the
 * row can be found. Many refused rows are near misses of an accepted one, so loosening a single
 * check should make a row fail.
 */
#include "links.h"

#include <gtest/gtest.h>

#include "base/pages.h"

namespace tulmo::ui {

TEST(DeepLink, OnlyTheThreeFormsWithCloudIds) {
    struct Case {
        const char* link;
        bool ok;
    };
    // Accepted ids have 12 characters. The one starting with À takes 12 bytes in UTF-8, so it is
    // refused for its letters and not for its length.
    const Case cases[] = {
        {"tulmo://sound/AbCdEfGhIjKl", true},
        {"tulmo://pack/AbCdEfGhIj-_", true},
        {"tulmo://discord", true},
        {"tulmo://pack/../x", false},
        {"tulmo://x", false},
        {"tulmo://pack/AbCdEfGhIjK", false},    // 11 characters
        {"tulmo://pack/AbCdEfGhIjKlm", false},  // 13
        {"tulmo://pack/AbCdEfGhIj%2F", false},
        {"tulmo://sound/AbCdEfGhIjKl?x=1", false},
        {"tulmo://discord/", false},
        {"TULMO://discord", false},
        {"tulmo://pack/ÀbCdEfGhIjK", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_deep_link(c.link), c.ok) << c.link;
}

TEST(DiscordLogin, ExactHostsAndPaths) {
    struct Case {
        const char* url;
        bool ok;
    };
    // Paths are compared as written, so "/oauth2/authorize/../x" fails without being resolved. The
    // "vx" and "v" rows cover a version that isn't made of digits and one that is empty.
    const Case cases[] = {
        {"https://discord.com/oauth2/authorize?client_id=1", true},
        {"https://ptb.discord.com/api/oauth2/authorize?client_id=1", true},
        {"https://canary.discord.com/api/v10/oauth2/authorize?x", true},
        {"https://DISCORD.com/oauth2/authorize", true},
        {"https://discord.com.example/oauth2/authorize", false},
        {"https://evil.com/discord.com/oauth2/authorize", false},
        {"https://discord.com@evil.com/oauth2/authorize", false},
        {"https://user@discord.com/oauth2/authorize", false},
        {"https://discord.com:443/oauth2/authorize", false},
        {"http://discord.com/oauth2/authorize", false},
        {"https://discord.com/api/vx/oauth2/authorize", false},
        {"https://discord.com/api/v/oauth2/authorize", false},
        {"https://discord.com/oauth2/authorize/../x", false},
        {"https://discord.com/oauth2/token", false},
        {"https://discord.com\\@evil.com/oauth2/authorize", false},
        {"https://discord.com/oauth2/authorize x", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_discord_login_url(c.url), c.ok) << c.url;
}

TEST(SamePage, ComparesParsedParts) {
    EXPECT_TRUE(same_page(base::kVbCablePage, base::kVbCablePage));
    // Scheme and host ignore case, the path does not: "/cable/" below differs in one letter and is
    // another page.
    EXPECT_TRUE(same_page("HTTPS://VB-AUDIO.COM/Cable/", base::kVbCablePage));
    EXPECT_FALSE(same_page("https://vb-audio.com/Cable/?x", base::kVbCablePage));
    EXPECT_FALSE(same_page("https://vb-audio.com.example/Cable/", base::kVbCablePage));
    EXPECT_FALSE(same_page("https://vb-audio.com:8443/Cable/", base::kVbCablePage));
    EXPECT_FALSE(same_page("https://x@vb-audio.com/Cable/", base::kVbCablePage));
    EXPECT_FALSE(same_page("https://vb-audio.com/cable/", base::kVbCablePage));
}

}  // namespace tulmo::ui
