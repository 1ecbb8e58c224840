/*
 * Checks address parsing, target encoding, host checking and no_proxy matching against literal
 * inputs. The parser's cases sit in tables, and a failed check there names the address concerned.
 * The exclusion rules are tested through no_proxy_covers with the list passed in, so no test
 * depends on the environment or a network.
 */
#include "platform/net/http_url.h"

#include <gtest/gtest.h>

namespace tulmo::platform::net {
namespace {

TEST(ParseHttpUrl, AcceptedAddresses) {
    struct Case {
        const char* url;
        const char* host;
        std::uint16_t port;
        const char* path;
        bool secure;
    };
    // The ports 0 and 65535 are the two ends of the accepted range. "/a/../b#frag" shows that the
    // path is neither normalised nor cut at the fragment.
    const Case cases[] = {
        {"https://maker.test", "maker.test", 443, "/", true},
        {"http://h:8080/a?x=1&y=2", "h", 8080, "/a?x=1&y=2", false},
        {"http://h:+80/", "h", 80, "/", false},
        {"http://h/a/../b#frag", "h", 80, "/a/../b#frag", false},
        {"http://u@h/x", "u@h", 80, "/x", false},  // user information stays in the host
        {"http://a:1:2/", "a:1", 2, "/", false},   // split at the last ':'
        {"https://h:0/", "h", 0, "/", true},
        {"https://h:65535", "h", 65535, "/", true},
    };
    for (const auto& c : cases) {
        auto u = parse_http_url(c.url);
        // ASSERT rather than EXPECT, because the lines below dereference the result, which holds
        // no value after a failure.
        ASSERT_TRUE(u) << c.url << ": " << u.error().text();
        EXPECT_EQ(u->host, c.host) << c.url;
        EXPECT_EQ(u->port, c.port) << c.url;
        EXPECT_EQ(u->path, c.path) << c.url;
        EXPECT_EQ(u->secure, c.secure) << c.url;
    }
}

TEST(ParseHttpUrl, RefusedAddresses) {
    struct Case {
        const char* url;
        const char* message;
        bool has_cause;
    };
    // Each bad port fails at a different point: no text, a stray letter, one past 65535, a second
    // '+', and a minus sign that an unsigned parse does not accept.
    const Case cases[] = {
        {"http://h:/", "bozuk port: http://h:/", true},
        {"http://h:8a/", "bozuk port: http://h:8a/", true},
        {"http://h:65536/", "bozuk port: http://h:65536/", true},
        {"http://h:++80/", "bozuk port: http://h:++80/", true},
        {"http://h:-1/", "bozuk port: http://h:-1/", true},
        {"HTTPS://h/", "desteklenmeyen adres: HTTPS://h/", false},
        {"ftp://h/", "desteklenmeyen adres: ftp://h/", false},
        {"http:/h/", "desteklenmeyen adres: http:/h/", false},
        {"http:///x", "adreste sunucu yok: http:///x", false},
        {"http://:80/x", "adreste sunucu yok: http://:80/x", false},
        {"http://:bad/", "bozuk port: http://:bad/", true},  // the port is examined first
    };
    for (const auto& c : cases) {
        auto u = parse_http_url(c.url);
        ASSERT_FALSE(u) << c.url;
        EXPECT_EQ(u.error().message(), c.message);
        // Only port errors carry a cause, the number parser's message. Its presence is checked
        // here, not its wording.
        EXPECT_EQ(u.error().causes().empty(), !c.has_cause) << c.url;
    }
}

TEST(RequestTarget, EncodesOnlyWhatCannotStandOnTheLine) {
    EXPECT_EQ(request_target("/a/../b?q=1#f"), "/a/../b?q=1#f");
    // "%41" stays as written instead of becoming "%2541", so a path that is already encoded is not
    // encoded twice. The two bytes of the UTF-8 letter are encoded one by one.
    EXPECT_EQ(request_target("/a b\t\x7f%41\xc3\xa7"), "/a%20b%09%7F%41%C3%A7");
    EXPECT_EQ(request_target("/\"<>{}|\\^`[]"), "/\"<>{}|\\^`[]");
}

TEST(PlainHost, NamesAndLiterals) {
    for (const char* h : {"maker.test", "127.0.0.1", "a-b_c.example", "[::1]", "[fe80::1]"})
        EXPECT_TRUE(plain_host(h)) << h;
    // "[zz]" has both brackets but fails inet_pton; "[::1" fails earlier for want of the closing
    // one.
    for (const char* h : {"u@h", "u:p@h", "h/x", "h?x", "h#x", "h%2e", "[::1", "[zz]", "h h",
                          "ma\xc3\xa7.test", ""})
        EXPECT_FALSE(plain_host(h)) << h;
}

TEST(NoProxy, Matching) {
    EXPECT_TRUE(no_proxy_covers("*", "anything"));
    EXPECT_TRUE(no_proxy_covers("localhost, 127.0.0.1", "127.0.0.1"));
    EXPECT_TRUE(no_proxy_covers(".example.com", "a.example.com"));
    EXPECT_TRUE(no_proxy_covers("example.com", "EXAMPLE.com"));
    EXPECT_TRUE(no_proxy_covers("127.0.0.0/8", "127.1.2.3"));
    EXPECT_TRUE(no_proxy_covers("::1", "[::1]"));
    // A suffix counts only after a dot, so a longer name that merely ends in the same letters is
    // not covered.
    EXPECT_FALSE(no_proxy_covers("example.com", "badexample.com"));
    EXPECT_FALSE(no_proxy_covers("10.0.0.0/8", "127.0.0.1"));
    EXPECT_FALSE(no_proxy_covers("", "h"));
}

}  // namespace
}  // namespace tulmo::platform::net
