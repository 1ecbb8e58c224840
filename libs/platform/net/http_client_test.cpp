/*
 * Exercises the blocking HTTP client end to end against small servers on the loopback interface
 * and checks both the bytes that leave it and the answer or error that comes back. A handler given
 * to a raw peer picks its reply from the request line, and the test afterwards reads the recorded
 * requests to compare request and header lines. Error cases compare the exact Turkish message,
 * since callers see that text. Proxy tests change the environment of the whole process, so they
 * undo it before their first assertion. The override-file test runs in a child process, and the
 * last two tests end a stalled exchange through the request's stop test.
 */
#include "platform/net/http_client.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/testing/fake_maker.h"
#include "platform/testing/raw_peer.h"
#include "platform/testing/test_support.h"

namespace tulmo::platform::net {
namespace {

using platform::testing::FakeMaker;
using platform::testing::RawPeer;
using platform::testing::TempDir;
using namespace std::chrono_literals;

// The tests speak to loopback only: no proxy from the environment.
class HttpClient : public ::testing::Test {
  protected:
    // libcurl reads http_proxy in lower case only, so the upper-case HTTP_PROXY needs no clearing
    // here.
    void SetUp() override {
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                              "no_proxy", "NO_PROXY"})
            ::unsetenv(v);
    }
};

// `extra` must be empty or whole lines ending in "\r\n", because the format adds only the blank
// line that closes the head. The length counts bytes, not letters: "öteki" is announced as 6.
std::string answer(int status, std::string_view body, std::string_view extra = "") {
    return fmt::format("HTTP/1.1 {} X\r\nContent-Length: {}\r\nConnection: close\r\n{}\r\n{}",
                       status, body.size(), extra, body);
}

// The header lines of a raw request, without the request line.
std::vector<std::string> header_lines(const std::string& request) {
    std::vector<std::string> out;
    // The request must hold a complete head, since the blank line found here is what bounds the
    // loop.
    auto end = request.find("\r\n\r\n");
    // With no header lines at all the loop does not run: for "GET / HTTP/1.1\r\n\r\n" the end is
    // 14 and the start is 16.
    std::size_t pos = request.find("\r\n") + 2;
    while (pos < end) {
        auto next = request.find("\r\n", pos);
        out.push_back(request.substr(pos, next - pos));
        // The last header line's own "\r\n" is the first half of the closing mark, so there `next`
        // equals `end` and this step moves past it and stops the loop.
        pos = next + 2;
    }
    return out;
}

// Handlers compare this with a pattern ending in a space, which closes the path: "GET /half " does
// not match a request for /half-head.
std::string request_line(const std::string& request) {
    return request.substr(0, request.find("\r\n"));
}

// Leaves every other field at its default, for tests that go on to change a time-out or call the
// streaming form.
HttpRequest get(std::string url) {
    HttpRequest r;
    r.url = std::move(url);
    return r;
}

TEST_F(HttpClient, BodiesStatusesAndTheCap) {
    RawPeer peer([](int fd, const std::string& req) {
        auto line = request_line(req);
        if (line.starts_with("GET /hundred "))
            RawPeer::send_all(fd, answer(200, std::string(100, 'a')));
        if (line.starts_with("GET /missing ")) RawPeer::send_all(fd, answer(404, "yok"));
        if (line.starts_with("GET /empty ")) RawPeer::send_all(fd, answer(204, ""));
    });
    // The cap is inclusive: 100 bytes pass a cap of 100, and the same answer fails below with 99.
    auto exact = http_request("GET", peer.url("/hundred"), "", std::nullopt, 100);
    ASSERT_TRUE(exact) << exact.error().text();
    EXPECT_EQ(exact->status, 200);
    EXPECT_EQ(exact->body, std::string(100, 'a'));

    auto over = http_request("GET", peer.url("/hundred"), "", std::nullopt, 99);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().text(), "yanıt çok büyük");

    // A 404 is a successful result here; only its status tells it from a 200.
    auto missing = http_request("GET", peer.url("/missing"), "", std::nullopt, 100);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "yok");

    // A cap of zero still accepts an answer without a body, as nothing grows beyond it.
    auto empty = http_request("GET", peer.url("/empty"), "", std::nullopt, 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 204);
    EXPECT_TRUE(empty->body.empty());
}

TEST_F(HttpClient, RequestLineCarriesThePathAsWritten) {
    RawPeer peer([](int fd, const std::string&) { RawPeer::send_all(fd, answer(200, "")); });
    // Dot segments and the fragment stay. A space becomes %20 and the two UTF-8 bytes of "ç"
    // become %C3%A7, while the existing %41 is neither decoded to "A" nor escaped again to %2541.
    // The hex escape in the literal ends at "%", which is not a hex digit.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/../b?q=1", "GET /a/../b?q=1 HTTP/1.1"},
        {"/./x#frag", "GET /./x#frag HTTP/1.1"},
        {"/a b/\xc3\xa7%41", "GET /a%20b/%C3%A7%41 HTTP/1.1"},
    };
    for (const auto& [path, line] : cases) {
        auto r = http_request("GET", peer.url(path), "", std::nullopt, 10);
        ASSERT_TRUE(r) << r.error().text();
    }
    auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 3u);
    // The exchanges ran one after another, so request i belongs to case i.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(request_line(reqs[i]), cases[i].second);
}

TEST_F(HttpClient, SendsOnlyTheHeadersItMust) {
    RawPeer peer([](int fd, const std::string&) { RawPeer::send_all(fd, answer(200, "{}")); });
    auto host = fmt::format("Host: 127.0.0.1:{}", peer.port());
    ASSERT_TRUE(http_request("GET", peer.url("/g"), "", std::nullopt, 10));
    // The keys are given as b, a but expected as a, b in the compact text, which is 19 bytes long
    // and so fixes the Content-Length below.
    ASSERT_TRUE(http_post_json(peer.url("/p"), base::Json{{"b", 2}, {"a", {1, "x"}}}));
    // Large enough that libcurl, left to itself, would add "Expect: 100-continue" to the POST; the
    // exact list of header lines below shows that it does not go out.
    std::string big(1'500'000, 'z');
    ASSERT_TRUE(http_request("POST", peer.url("/big"), "", big, 10));
    ASSERT_TRUE(http_request("PUT", peer.url("/put"), "X-Key: 1\r\n", std::string("v"), 10));

    auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 4u);
    using Lines = std::vector<std::string>;
    // Whole lists are compared, in order, so one additional line such as Accept fails the test.
    EXPECT_EQ(header_lines(reqs[0]), (Lines{host, "User-Agent: Tulmo/0.0.108"}));
    EXPECT_EQ(header_lines(reqs[1]),
              (Lines{host, "User-Agent: Tulmo/0.0.108", "Content-Type: application/json",
                     "Content-Length: 19"}));
    EXPECT_TRUE(reqs[1].ends_with("\r\n\r\n{\"a\":[1,\"x\"],\"b\":2}"));
    EXPECT_EQ(header_lines(reqs[2]),
              (Lines{host, "User-Agent: Tulmo/0.0.108", "Content-Length: 1500000"}));
    // What remains after the head and the 4 bytes of its closing "\r\n\r\n" is the body.
    EXPECT_EQ(reqs[2].size() - reqs[2].find("\r\n\r\n") - 4, big.size());
    EXPECT_EQ(request_line(reqs[3]), "PUT /put HTTP/1.1");
    // The caller's line stands between User-Agent and Content-Length.
    EXPECT_EQ(header_lines(reqs[3]),
              (Lines{host, "User-Agent: Tulmo/0.0.108", "X-Key: 1", "Content-Length: 1"}));
}

TEST_F(HttpClient, FailureTable) {
    // The third value is the one /silent runs into: its answer is awaited for 300 ms.
    HttpTimeouts quick{1000ms, 1000ms, 300ms};
    RawPeer peer([&](int fd, const std::string& req) {
        auto line = request_line(req);
        if (line.starts_with("GET /silent ")) {
            char c;
            pollfd p{fd, POLLIN, 0};
            // Keeps the connection open without a word until the client hangs up and recv returns
            // 0. The 3 second poll bounds the wait if the client never does.
            while (::poll(&p, 1, 3000) > 0 && ::recv(fd, &c, 1, 0) > 0) {
            }
        } else if (line.starts_with("GET /half ")) {
            // The head is complete but only 10 of the promised 1000 bytes follow, so this counts
            // as a broken connection. The next case stops inside a header name, before the head
            // ends, and counts as no answer.
            RawPeer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
        } else if (line.starts_with("GET /half-head ")) {
            RawPeer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Le");
        }
        // "/close": closed without a word.
    });
    // A port nobody listens on: bind one and let it go.
    int closed_port;
    {
        RawPeer gone([](int, const std::string&) {});
        // The port is read while the peer still holds it; once the scope ends nothing listens
        // there and connecting is refused.
        closed_port = gone.port();
    }
    struct Case {
        std::string url;
        const char* message;
    };
    // The top-level domain "invalid" is reserved and never resolves. The URL with "u@" must fail
    // at the sending stage even though a peer listens on that port.
    const Case cases[] = {
        {fmt::format("http://127.0.0.1:{}/x", closed_port),
         "istek gönderilemedi (internet bağlantısı?)"},
        {peer.url("/silent"), "sunucu yanıt vermedi"},
        {peer.url("/close"), "sunucu yanıt vermedi"},
        {peer.url("/half-head"), "sunucu yanıt vermedi"},
        {peer.url("/half"), "bağlantı koptu"},
        {fmt::format("http://u@127.0.0.1:{}/x", peer.port()),
         "istek gönderilemedi (internet bağlantısı?)"},
        {"http://name.invalid/x", "istek gönderilemedi (internet bağlantısı?)"},
    };
    for (const auto& c : cases) {
        auto req = get(c.url);
        req.timeouts = quick;
        auto start = std::chrono::steady_clock::now();
        auto r = http_request(req, 1 << 20);
        auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(r) << c.url;
        EXPECT_EQ(r.error().message(), c.message) << c.url << ": " << r.error().text();
        // The message names the stage that failed; the cause beneath it must be there too.
        EXPECT_FALSE(r.error().causes().empty()) << c.url;
        if (c.url.ends_with("/silent")) {
            // The lower bound shows that the receive limit ended the wait, not an early close by
            // the peer.
            EXPECT_GE(took, 300ms);
        }
        EXPECT_LT(took, 10s) << c.url;  // the quick time-outs end it, not the defaults
    }
}

// A body that keeps trickling never trips the idle limits: the stall window
// ends it, and a body that moves fast enough but too long ends at the whole
// exchange's limit; both as "bağlantı koptu" with the reason.
TEST_F(HttpClient, SlowBodiesEndAtTheStallWindowOrTheWholeLimit) {
    RawPeer peer([](int fd, const std::string& req) {
        bool trickle = request_line(req).starts_with("GET /trickle ");
        RawPeer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n");
        // One byte every 100 ms is about 10 bytes a second, 4096 is about 40 KB a second. Both
        // leave gaps far shorter than the 1000 ms idle limit.
        std::string piece(trickle ? 1 : 4096, 'x');
        // 200 rounds last about 20 seconds, well past both limits, and send at most 819,200 of the
        // 100,000,000 bytes announced, so the body cannot finish first.
        for (int i = 0; i < 200; ++i) {
            // Once the client has gone, send fails and the handler returns. Without MSG_NOSIGNAL
            // the write would raise SIGPIPE and could kill the test process.
            if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0) return;
            std::this_thread::sleep_for(100ms);
        }
    });
    struct Case {
        const char* path;
        const char* cause;
    };
    for (const Case& c : {Case{"/trickle", "Operation too slow: "},
                          Case{"/steady",
                               "Operation timed out: the exchange may take at most "
                               "2500 ms"}}) {
        auto req = get(peer.url(c.path));
        // The last two values are the stall window, 800 ms, and the limit for the whole exchange,
        // 2500 ms.
        req.timeouts = HttpTimeouts{1000ms, 1000ms, 1000ms, 800ms, 2500ms};
        // The cap of 1 GiB lies above the announced length, so the size check cannot be what ends
        // the transfer.
        auto r = http_request(req, 1 << 30);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().message(), "bağlantı koptu") << r.error().text();
        ASSERT_FALSE(r.error().causes().empty());
        // rfind from position 0 is a prefix test; the rest of libcurl's text is left open.
        EXPECT_EQ(r.error().causes().front().rfind(c.cause, 0), 0u) << r.error().text();
    }
}

TEST_F(HttpClient, StreamingHeadAndSink) {
    // Declared before the peer, whose handler refers to it, so it is destroyed after the peer.
    std::string big(200'000, 'b');
    RawPeer peer([&](int fd, const std::string& req) {
        if (request_line(req).starts_with("GET /endless ")) {
            // Without a Content-Length the body lasts until the connection closes, here up to 2000
            // pieces of 64 KiB, about 131 MB.
            RawPeer::send_all(fd, "HTTP/1.1 500 X\r\nConnection: close\r\n\r\n");
            std::string chunk(65536, 'e');
            for (int i = 0; i < 2000; ++i) {
                if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) return;
            }
            return;
        }
        RawPeer::send_all(fd, answer(200, big));
    });
    // The head arrives before any body byte, with its length.
    std::vector<std::size_t> pieces;
    std::optional<HttpHead> seen;
    auto head = http_stream(
        get(peer.url("/big")),
        [&](const HttpHead& h) -> base::Status {
            // Fails if a piece reached the sink before the head callback ran.
            EXPECT_TRUE(pieces.empty());
            seen = h;
            return {};
        },
        [&](std::string_view chunk) -> base::Status {
            pieces.push_back(chunk.size());
            return {};
        });
    ASSERT_TRUE(head) << head.error().text();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->status, 200);
    EXPECT_EQ(seen->content_length, big.size());
    std::size_t total = 0;
    for (auto n : pieces) {
        // 200,000 bytes cannot fit in three pieces of 65,536 (196,608), so at least four calls are
        // needed.
        EXPECT_LE(n, kHttpChunkBytes);
        total += n;
    }
    EXPECT_EQ(total, big.size());

    // A refusing head ends an endless answer at once; nothing reaches the sink.
    bool sink_called = false;
    auto refused = http_stream(
        get(peer.url("/endless")),
        [](const HttpHead& h) -> base::Status { return base::fail("durum {}", h.status); },
        [&](std::string_view) -> base::Status {
            sink_called = true;
            return {};
        });
    ASSERT_FALSE(refused);
    // The callback's own error comes back unchanged, not wrapped as a broken connection.
    EXPECT_EQ(refused.error().text(), "durum 500");
    EXPECT_FALSE(sink_called);

    // A sink error ends the transfer with that error.
    auto sink_error = http_stream(
        get(peer.url("/big")), [](const HttpHead&) -> base::Status { return {}; },
        [](std::string_view) -> base::Status { return base::fail("disk dolu"); });
    ASSERT_FALSE(sink_error);
    EXPECT_EQ(sink_error.error().text(), "disk dolu");
}

TEST_F(HttpClient, RedirectsKeepHeadersOnlyWithinTheOrigin) {
    RawPeer other([](int fd, const std::string&) { RawPeer::send_all(fd, answer(200, "öteki")); });
    int hops = 0;
    RawPeer peer([&](int fd, const std::string& req) {
        auto line = request_line(req);
        if (line.starts_with("POST /same ")) {
            // The relative target is resolved against /same and becomes /final?x=1.
            RawPeer::send_all(fd, answer(303, "", "Location: final?x=1\r\n"));
        } else if (line.starts_with("GET /final?x=1 ")) {
            RawPeer::send_all(fd, answer(200, "son"));
        } else if (line.starts_with("GET /away ")) {
            RawPeer::send_all(
                fd,
                answer(302, "", fmt::format("Location: http://localhost:{}/o\r\n", other.port())));
        } else if (line.starts_with("GET /loop")) {
            ++hops;
            // Each hop points to a fresh path, /loop1, /loop2 and so on. The pattern above
            // therefore has no closing space, so that it matches them all.
            RawPeer::send_all(fd, answer(301, "döngü", fmt::format("Location: /loop{}\r\n", hops)));
        } else if (line.starts_with("GET /ftp ")) {
            RawPeer::send_all(fd, answer(302, "ftp", "Location: ftp://127.0.0.1/x\r\n"));
        }
    });
    auto same = http_request("POST", peer.url("/same"), "X-Session: s1\r\n", std::string("b"), 100);
    ASSERT_TRUE(same) << same.error().text();
    EXPECT_EQ(same->status, 200);
    EXPECT_EQ(same->body, "son");
    auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_NE(reqs[1].find("\r\nX-Session: s1\r\n"), std::string::npos);  // same origin: kept
    EXPECT_EQ(reqs[1].find("Content-Length"), std::string::npos);         // 303: a GET now

    auto away = http_request("GET", peer.url("/away"), "X-Session: s1\r\nRange: bytes=0-\r\n",
                             std::nullopt, 100);
    ASSERT_TRUE(away) << away.error().text();
    EXPECT_EQ(away->body, "öteki");
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(other.requests()[0].find("X-Session"), std::string::npos);  // another host: dropped
    // Of the two lines the caller gave, Range is expected to reach the other host; only X-Session
    // is gone.
    EXPECT_NE(other.requests()[0].find("\r\nRange: bytes=0-\r\n"), std::string::npos);

    auto loop = http_request("GET", peer.url("/loop"), "", std::nullopt, 100);
    ASSERT_TRUE(loop) << loop.error().text();
    EXPECT_EQ(loop->status, 301);  // the eleventh redirect is not followed
    // The first request and ten followed redirects make 11 requests; the 301 to the last of them
    // is returned as the answer.
    EXPECT_EQ(hops, 11);

    auto ftp = http_request("GET", peer.url("/ftp"), "", std::nullopt, 100);
    ASSERT_TRUE(ftp);
    // An ftp target is not followed, so the redirect itself comes back with its status and body.
    EXPECT_EQ(ftp->status, 302);
    EXPECT_EQ(ftp->body, "ftp");
}

TEST_F(HttpClient, HttpProxyGetsTheAbsoluteForm) {
    RawPeer proxy([](int fd, const std::string&) { RawPeer::send_all(fd, answer(200, "vekil")); });
    ::setenv("http_proxy", fmt::format("http://127.0.0.1:{}", proxy.port()).c_str(), 1);
    auto r = http_request("GET", "http://maker.test/x/../y?z#f", "", std::nullopt, 100);
    // Called on the spot, so no_proxy is set only after the first request has gone through the
    // proxy. Both variables are cleared before any assertion, because a failing ASSERT returns
    // from the test at once and would leave them set.
    auto covered = [&] {
        ::setenv("no_proxy", "maker.test", 1);
        return http_request("GET", "http://maker.test/x", "", std::nullopt, 100);
    }();
    ::unsetenv("http_proxy");
    ::unsetenv("no_proxy");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->body, "vekil");
    // Counted after both exchanges, so a single request also shows that the second one did not use
    // the proxy.
    ASSERT_EQ(proxy.requests().size(), 1u);
    auto req = proxy.requests()[0];
    EXPECT_EQ(request_line(req), "GET http://maker.test/x/../y?z#f HTTP/1.1");
    EXPECT_EQ(header_lines(req),
              (std::vector<std::string>{"Host: maker.test", "User-Agent: Tulmo/0.0.108"}));
    ASSERT_FALSE(covered);  // no proxy: maker.test does not resolve
    EXPECT_EQ(covered.error().message(), "istek gönderilemedi (internet bağlantısı?)");
}

// A direct request goes to the server itself even when the environment names
// a proxy that does not cover the host.
TEST_F(HttpClient, DirectRequestSkipsTheProxy) {
    RawPeer proxy([](int fd, const std::string&) { RawPeer::send_all(fd, answer(200, "vekil")); });
    RawPeer server([](int fd, const std::string&) { RawPeer::send_all(fd, answer(200, "motor")); });
    ::setenv("http_proxy", fmt::format("http://127.0.0.1:{}", proxy.port()).c_str(), 1);
    HttpRequest req;
    req.url = server.url("/health");
    req.direct = true;
    auto direct = http_request(req, 100);
    // The same request is sent again with only this flag changed, so the different body can come
    // only from the route taken.
    req.direct = false;
    auto proxied = http_request(req, 100);
    ::unsetenv("http_proxy");
    ASSERT_TRUE(direct) << direct.error().text();
    EXPECT_EQ(direct->body, "motor");
    ASSERT_TRUE(proxied) << proxied.error().text();
    EXPECT_EQ(proxied->body, "vekil");  // the client itself does not leave loopback out
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST_F(HttpClient, SelfSignedPeerIsRefused) {
    std::string why;
    auto fake = FakeMaker::start(&why, {.https = true});
    // If the https server cannot start, the test is skipped with the reason instead of failing.
    if (!fake) GTEST_SKIP() << why;
    fake->serve("a.txt", "merhaba");
    auto r = http_request("GET", fake->url("/tools/a.txt"), "", std::nullopt, 100);
    ASSERT_FALSE(r);
    // A refused certificate is reported with the same message as a failed connection, since the
    // TLS handshake comes before anything is sent.
    EXPECT_EQ(r.error().message(), "istek gönderilemedi (internet bağlantısı?)");
}

// A child process reads the override file, so the values are fresh.
TEST_F(HttpClient, TrustAnchorAndRedirectsFromTheOverrideFile) {
    // In this style the child runs the test binary afresh instead of continuing from a plain fork,
    // so it does not inherit settings the parent has already loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's servers and folder go before it exits (std::_Exit runs
    // no destructor, which left their folders in /tmp).
    auto run = [] {
        std::string why;
        auto fake = FakeMaker::start(&why, {.https = true});
        auto plain = FakeMaker::start(&why);
        // The lambda reports through its exit code: 0 for success, 1 for a wrong result, 3 when a
        // server did not start. Anything but 0 fails the test.
        if (!fake || !plain) return 3;
        TempDir dir;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the variable names it. Doubled braces are literal braces to fmt.
        std::ofstream(dir / "o.json") << fmt::format(
            R"({{"ca_file": "{}", "timeouts_ms": {{"connect": 900, "send": 800, "receive": 700}}}})",
            fake->cert_file().string());
        ::setenv("TULMO_TEST_OVERRIDES", (dir / "o.json").c_str(), 1);
        fake->serve("a.txt", "merhaba");
        fake->scenario("/down", {{"status", 302},
                                 {"body", "aşağı"},
                                 {"headers", {{"Location", plain->url("/tools/a.txt")}}}});
        // This redirect stays on the same https server, unlike /down, which leads from https to
        // http and must not be followed.
        fake->scenario("/up", {{"status", 307},
                               {"body", ""},
                               {"headers", {{"Location", fake->url("/tools/a.txt")}}}});
        auto ok = http_request("GET", fake->url("/tools/a.txt"), "", std::nullopt, 100);
        auto down = http_request("GET", fake->url("/down"), "", std::nullopt, 100);
        auto up = http_request("GET", fake->url("/up"), "", std::nullopt, 100);
        auto t = default_http_timeouts();
        // Each result is tested before it is dereferenced. An empty request list on the plain
        // server proves that /down was returned without contacting its target.
        bool good = ok && ok->status == 200 && ok->body == "merhaba" && down &&
                    down->status == 302 && down->body == "aşağı" && plain->requests().empty() &&
                    up && up->status == 200 && up->body == "merhaba" && t.connect == 900ms &&
                    t.send == 800ms && t.receive == 700ms;
        if (!good)
            std::fprintf(stderr, "ok=%s down=%s up=%s\n", ok ? "y" : ok.error().text().c_str(),
                         down ? std::to_string(down->status).c_str() : down.error().text().c_str(),
                         up ? std::to_string(up->status).c_str() : up.error().text().c_str());
        return good ? 0 : 1;
    };
    EXPECT_EXIT(std::_Exit(run()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tulmo::platform::net

namespace tulmo::platform::net {
namespace {

// A stop test ends an exchange whose answer never comes, long before any
// idle limit, with the test's own error.
TEST(HttpClientStop, StopTestEndsAStalledExchange) {
    std::string why;
    auto fake = testing::FakeMaker::start(&why);
    ASSERT_TRUE(fake) << why;
    // The answer is held back for 5 seconds, so success within the 3 seconds allowed below can
    // come only from the stop test.
    fake->scenario("/slow", {{"delay_ms", 5000}, {"body", "x"}});
    HttpRequest req;
    req.url = fake->url("/slow");
    const auto t0 = std::chrono::steady_clock::now();
    // The first askings, up to 300 ms, return nothing and let the exchange go on.
    req.stop_test = [t0]() -> std::optional<base::Error> {
        if (std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(300)) {
            return base::Error("vazgeçildi");
        }
        return std::nullopt;
    };
    auto out = http_request(req, 1024);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "vazgeçildi");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
}

// While nothing moves the stop test is still asked many times a second, not
// only when libcurl's once-a-second progress tick comes: twenty askings end
// the exchange long before the answer, due after ten seconds, arrives.
TEST(HttpClientStop, StopTestIsAskedWhileNothingMoves) {
    std::string why;
    auto fake = testing::FakeMaker::start(&why);
    ASSERT_TRUE(fake) << why;
    fake->scenario("/slow", {{"delay_ms", 10'000}, {"body", "x"}});
    HttpRequest req;
    req.url = fake->url("/slow");
    int asked = 0;
    // The counter is captured by reference because the test reads it after the exchange.
    req.stop_test = [&asked]() -> std::optional<base::Error> {
        // At most 100 ms apart, twenty askings take about 2 seconds. At one a second they would
        // need about 20, and the answer due after 10 would win.
        if (++asked >= 20) return base::Error("vazgeçildi");
        return std::nullopt;
    };
    auto out = http_request(req, 1024);
    ASSERT_FALSE(out) << "the answer came first: " << out->body;
    EXPECT_EQ(out.error().message(), "vazgeçildi");
    // Exactly 20: once the stop test has returned an error it is not asked again.
    EXPECT_EQ(asked, 20);
}

}  // namespace
}  // namespace tulmo::platform::net
