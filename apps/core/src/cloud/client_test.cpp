/*
 * Checks the pure string rules of the cloud client with tables of accepted and refused input. Path
 * and id loops print the failing text, so one bad entry can be told from its neighbours.
 */
#include "cloud/client.h"

#include <gtest/gtest.h>

namespace tulmo::core::cloud {
namespace {

TEST(CloudClient, CheckApiPathAcceptsCloudPathsAndQueries) {
    for (std::string_view path : {
             "/v1/cloud/market?page=2&q=a%20b",
             "/v1/cloud/users?q=AC%2FDC",
             "/v1/cloud/sounds/abc-DEF_123/file",
             "/v1/cloud/x.y+z",
         }) {
        EXPECT_TRUE(check_api_path(path)) << path;
    }
}

TEST(CloudClient, CheckApiPathRefusesEverythingElse) {
    // Encoded dots and slashes are tried alone, in both letter cases, and in front of a query:
    // "a%2f?q=1" fails because its "%2f" stands before the '?'.
    for (std::string_view path : {
             "",
             "/v1/cloud",
             "/v1/auth/poll",
             "/v1/cloud/a/../b",
             "/v1/cloud//x",
             "/v1/cloud/a b",
             "/v1/cloud/\xc5\x9f",
             "/v1/cloud/a#b",
             "/v1/cloud/%2e%2e/auth",
             "/v1/cloud/a%2Fb",
             "/v1/cloud/%2E",
             "/v1/cloud/a%2f?q=1",
             "/V1/cloud/x",
             "/v1/cloud/a\r\nb",
         }) {
        EXPECT_FALSE(check_api_path(path)) << path;
    }
}

TEST(CloudClient, IsCloudId) {
    EXPECT_TRUE(is_cloud_id("abcDEF012-_z"));
    // These are lengths 0, 11 and 13, then two texts of the right 12 bytes with one character
    // outside the set.
    for (std::string_view id :
         {"", "abcDEF012-_", "abcDEF012-_zz", "abcDEF012-.z", "abcdef01234\xc3"}) {
        EXPECT_FALSE(is_cloud_id(id)) << id;
    }
}

TEST(CloudClient, Base64UrlEncode) {
    struct Case {
        std::string_view in, out;
    };
    // The bytes fb ff bf split into the six-bit values 62, 63, 62, 63, which exercises both
    // URL-safe characters.
    for (auto c : {Case{"", ""}, Case{"a", "YQ"}, Case{"ab", "YWI"}, Case{"abc", "YWJj"},
                   Case{"abcd", "YWJjZA"}, Case{"\xfb\xff\xbf", "-_-_"},
                   Case{std::string_view("\0\0\0", 3), "AAAA"}}) {
        EXPECT_EQ(base64url_encode(c.in), c.out) << c.in;
    }
}

TEST(CloudClient, LineSafe) {
    EXPECT_TRUE(is_line_safe("tok en"));
    EXPECT_FALSE(is_line_safe("a\rb"));
    EXPECT_FALSE(is_line_safe("a\nb"));
    // The explicit length keeps the NUL inside the view; built from the bare literal it would end
    // after "a".
    EXPECT_FALSE(is_line_safe(std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace tulmo::core::cloud
