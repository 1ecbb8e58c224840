// The signed server notice, the self-update and links from outside: a real
// core against the fake maker service with a key made for the run, and
// Debian's yt-dlp fetched, verified and run as the notice approves it.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/testing/fake_maker.h"

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::Json;
using platform::testing::FakeMaker;
using platform::testing::notice_envelope;
using platform::testing::read_whole;
using platform::testing::SigningKey;

// The contents of cloud.json for a core that counts as signed in. The expiry, read as Unix
// seconds, falls in 2096, so a run does not meet an expired session. It has to be in the data
// folder before the core starts.
constexpr const char* kSignedIn =
    R"({"token":"tok","expires_at":4000000000,"user":{"id":"u1","name":"Ada","username":"ada"}})";

// Adds the outcome of each search as 0 or 1, so a line that holds the part twice still counts
// once. Tests compare the count with exactly 1, which catches a message that is repeated as well
// as one that is absent.
int count_lines(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
}

// Hashes with the system's sha256sum rather than with the program's own code, so the digest in a
// notice is an independent check. The path stands in single quotes and therefore must not contain
// one.
std::string sha256_of(const fs::path& p) {
    return run_command("sha256sum '" + p.string() + "' | cut -d' ' -f1");
}

// Uses lstat, so a symbolic link gives its own mode and not that of its target. The mask keeps the
// setuid, setgid and sticky bits too: comparing with 0700 also proves these are clear. A file that
// cannot be examined gives 0, which fails such a comparison.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// The reply of a method that may take a while (yt-dlp starts slowly).
Json call_slow(RpcClient& c, std::string_view method, const Json& params) {
    // Waits up to 60 s. A failed call is recorded as a test failure, and the caller gets a null
    // value to index into, so its own comparisons fail next. The error text is read only when the
    // expectation fails, because gtest evaluates the streamed part only then.
    auto reply = c.call_json(method, params.dump(), 60'000);
    EXPECT_TRUE(reply) << method << ": " << reply.error().text();
    return reply ? *reply : Json();
}

// The next "online" event's object, skipping others; null on time-out.
Json next_online(RpcClient& c, int timeout_ms = 10000) {
    // The deadline bounds the whole wait, while each read asks for at most one second, so a stream
    // of other events cannot prolong it much. Events skipped here are consumed: a test that needs
    // one of them has to read it before calling this.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
        Json e = next_event(c, 1000);
        // The object test comes first because reading a member with a default from a null value,
        // as a quiet second may give, would throw.
        if (e.is_object() && e.value("type", "") == "online") return e["online"];
    }
    return Json();
}

// A core whose HOME and caches stay in its folder, with no proxy.
void private_home(CoreProcess& core) {
    // Call this before the core starts, and before setting a proxy on purpose, since it removes
    // the proxy variables. With the machine's own proxy left in place, requests meant for the
    // local fake service could be sent elsewhere.
    core.set_env("HOME", (core.root() / "home").string());
    core.set_env("XDG_CACHE_HOME", (core.root() / "home" / ".cache").string());
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                          "ALL_PROXY", "no_proxy"})
        core.unset_env(v);
}

// The fake service is reachable only as a proxy here: no override names it as the maker's address.
// Any plain or tunnelled request that honours the proxy variables would appear in its request
// list, which must still be empty once the core has ended.
TEST(Updates, NothingConfiguredSendsNothing) {
    std::string why;
    auto fake = FakeMaker::start(&why);
    if (!fake) GTEST_SKIP() << why;
    CoreProcess core;
    private_home(core);
    // Whatever the core would send would reach the fake.
    core.set_env("http_proxy", fake->base());
    // Both variables are set after private_home, which would otherwise unset them again.
    core.set_env("https_proxy", fake->base());
    // A stored session gives the core an account it might want to contact, so the empty request
    // list covers the signed-in state as well.
    core.write_data_file("cloud.json", kSignedIn);
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
    // Waiting for this line makes sure the attempt to get the notice has already been made and
    // given up. Without it, the empty request list could merely mean that the core had not tried
    // yet.
    ASSERT_TRUE(core.wait_for_log_line(
        "^güncelleme: sunucu bildirimi alınamadı: üreticinin web hizmeti bu derlemede "
        "yapılandırılmamış$"));
    auto client = RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(client);
    EXPECT_EQ(call(*client, "status")["result"]["online"],
              *base::parse_json(R"({"current":"0.0.108","latest":null,)"
                                R"("update":{"phase":"idle"},"update_available":false})"));
    // Without a notice there is no release to download, so the request is refused with an error
    // instead of starting a phase. The link request below is refused for the missing service
    // address, before example.com is contacted.
    auto update = call(*client, "update.download")["error"];
    EXPECT_EQ(update["code"], 3);
    EXPECT_EQ(update["message"], "sunucu yeni sürüm bildirmedi");
    auto link = call(*client, "link.info", R"({"url":"https://example.com/a"})")["error"];
    EXPECT_EQ(link["code"], 3);
    EXPECT_EQ(link["message"], "üreticinin web hizmeti bu derlemede yapılandırılmamış");
    ASSERT_TRUE(core.signal(SIGINT));
    EXPECT_EQ(core.wait_exit(), 0);
    // Both checks come after the exit, when no late retry can add a line or a request.
    EXPECT_EQ(count_lines(core.stderr_lines(), "sunucu bildirimi alınamadı"), 1);
    EXPECT_TRUE(fake->requests().empty());
}

// An address without the key that checks the notice's signature: the line
// names the missing build setting, and nothing is sent.
TEST(Updates, AnAddressWithoutTheUpdateKeyNamesTheMissingSetting) {
    std::string why;
    auto fake = FakeMaker::start(&why);
    if (!fake) GTEST_SKIP() << why;
    CoreProcess core;
    private_home(core);
    // Only the address is overridden. The fixture below also passes update_public_key, and leaving
    // that out is what this test is about.
    Json o{{"server_base", fake->base()}};
    std::ofstream(core.root() / "overrides.json") << o.dump();
    core.set_env("TULMO_TEST_OVERRIDES", (core.root() / "overrides.json").string());
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
    ASSERT_TRUE(core.wait_for_log_line(
        R"(^güncelleme: sunucu bildirimi alınamadı: üreticinin web hizmeti bu derlemede )"
        R"(yapılandırılmamış \(güncelleme anahtarı TULMO_UPDATE_PUBLIC_KEY yok\)$)"));
    ASSERT_TRUE(core.signal(SIGINT));
    EXPECT_EQ(core.wait_exit(), 0);
    EXPECT_EQ(count_lines(core.stderr_lines(), "sunucu bildirimi alınamadı"), 1);
    // rfind with position 0 matches only at the start of the path, so it returns 0 exactly when
    // the path begins with the notice's address. Requests for other paths are not judged here.
    for (const auto& r : fake->requests()) EXPECT_NE(r.path.rfind("/v1/notice", 0), 0u) << r.path;
}

// The fake service, the run's key, and a core pointed at both.
class SignedService : public ::testing::Test {
  protected:
    // Prepares everything but does not start the core, so that a test can still change the
    // overrides, the environment or the limits. If the fake service cannot start, the skip also
    // keeps the test body from running, so tests may use m_fake without checking it.
    void SetUp() override {
        std::string why;
        m_fake = FakeMaker::start(&why);
        if (!m_fake) GTEST_SKIP() << why;
        auto key = SigningKey::make(m_fake->dir());
        ASSERT_TRUE(key);
        m_key = *key;
        private_home(core);
        // The key is made for this run, so only notices signed with m_key fit it. Tool and Deno
        // downloads are pointed at the fake's files. The 200 ms retry lets a notice that is placed
        // after the start arrive quickly.
        Json o{{"server_base", m_fake->base()},
               {"update_public_key", m_key.public_hex},
               {"ytdlp_base", m_fake->url("/files/ytdlp")},
               {"deno_url", m_fake->url("/files/deno.zip")},
               {"notice_retry_ms", 200}};
        std::ofstream(core.root() / "overrides.json") << o.dump();
        core.set_env("TULMO_TEST_OVERRIDES", (core.root() / "overrides.json").string());
        core.write_data_file("cloud.json", kSignedIn);
    }
    // A failed ASSERT leaves only this helper, not the test that called it: the test goes on and
    // fails at its own next check.
    void start() {
        ASSERT_TRUE(core.start());
        ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
    }

    // Members are destroyed in reverse order, so the core goes before the service it talks to.
    // Keep m_fake declared ahead of core.
    std::unique_ptr<FakeMaker> m_fake;
    SigningKey m_key;
    CoreProcess core;
};

// Follows one release through its whole life: announced, refused for install while not downloaded,
// downloaded with progress events, installed while the core shuts down, and then found not to have
// taken effect at the next start. Each stage relies on the state the one before it left, so the
// order matters.
TEST_F(SignedService, NoticeDownloadInstallAndTheNextStart) {
    // The stand-in installer writes its arguments, one a line.
    const fs::path args = core.root() / "installer-args";
    const fs::path served = m_fake->files_dir() / "setup.run";
    // The 300,000 '#' characters form a shell comment: they make the download larger without
    // changing what the script does. The stream is a temporary, closed at the end of this
    // statement, so the digest and size taken below see the complete file.
    std::ofstream(served) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" << args.string()
                          << "'; done\n"
                          << std::string(300'000, '#') << "\n";
    const std::string sha = sha256_of(served);
    // The deb part deliberately lacks its size, signature and notes, and the release lacks its
    // English notes. The expected object further down shows how the core fills such gaps.
    Json release{
        {"version", "0.0.109"},
        {"url", m_fake->url("/files/setup.run")},
        {"sha256", sha},
        {"size", fs::file_size(served)},
        {"update_sig", "abc"},
        {"notes_tr", "Yenilikler"},
        {"deb", {{"version", "0.0.109"}, {"url", m_fake->url("/files/x.deb")}, {"sha256", sha}}}};
    // The tool's digest only has the right form, 64 hex digits. Nothing in this test asks for a
    // link, so no download is checked against it; the version is needed for the log line awaited
    // below.
    Json notice{
        {"tools", {{"ytdlp", {{"version", "2023.03.04"}, {"sha256", std::string(64, 'a')}}}}},
        {"release", release}};
    start();
    // The subscription's reply is read here, so what follows on this connection is events. The
    // checks are EXPECTs because ASSERT cannot be used in a function that returns a value.
    RpcClient events = [&] {
        auto c = RpcClient::connect(core.pipe_path());
        EXPECT_TRUE(c);
        EXPECT_TRUE(c->send_line(R"({"jsonrpc":"2.0","id":0,"method":"events.subscribe"})"));
        EXPECT_TRUE(c->read_line());
        return std::move(*c);
    }();
    // Placed once the test listens: until then the core gets 404 and retries.
    m_fake->set_notice(notice_envelope(m_key, notice.dump()));
    Json online = next_online(events);
    // Expected is the release as served plus the defaults for what it left out: missing notes
    // become empty strings, while a missing size or signature becomes null.
    Json expected_latest = release;
    expected_latest["notes_en"] = "";
    expected_latest["deb"]["size"] = nullptr;
    expected_latest["deb"]["update_sig"] = nullptr;
    expected_latest["deb"]["notes_tr"] = "";
    expected_latest["deb"]["notes_en"] = "";
    EXPECT_EQ(online["latest"], expected_latest) << online.dump();
    EXPECT_EQ(online["update_available"], true);
    ASSERT_TRUE(core.wait_for_log_line(
        R"(^güncelleme: sunucu bildirimi alındı \(indirici 2023\.03\.04, son sürüm 0\.0\.109\)$)"));

    auto client = RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(client);
    // The pulled status and the pushed event must agree completely, so a client may use either
    // one.
    EXPECT_EQ(call(*client, "status")["result"]["online"], online);
    EXPECT_TRUE(call(*client, "update.install")["error"]["message"] ==
                "önce güncelleme indirilmeli");
    EXPECT_TRUE(call(*client, "update.download").contains("result"));
    Json phase = next_online(events);
    // The first event must already carry the full total with nothing received, which lets a page
    // draw its progress bar from the announced size.
    EXPECT_EQ(phase["update"],
              (Json{{"phase", "downloading"}, {"received", 0}, {"total", fs::file_size(served)}}));
    // Drains the progress events. A time-out gives null, which ends the loop too, so a stuck
    // download fails the next check instead of hanging the test.
    while (phase.is_object() && phase["update"]["phase"] == "downloading")
        phase = next_online(events);
    ASSERT_EQ(phase["update"], (Json{{"phase", "ready"}})) << phase.dump();
    ASSERT_TRUE(core.wait_for_log_line("^güncelleme: 0.0.109 indirildi ve doğrulandı$"));
    // The folder name contains the user's id, which keeps the updates of different users in a
    // shared temporary folder apart.
    const fs::path installer = core.temp_dir() / ("tulmo-" + std::to_string(::getuid())) /
                               "tulmo-update" / "Tulmo_0.0.109_x64-setup.run";
    // Exactly 0700: the owner can run the installer, and nobody else can read or replace its
    // contents. The .part name must be gone once the download is complete.
    EXPECT_EQ(mode_of(installer), 0700u);
    EXPECT_FALSE(fs::exists(installer.parent_path() / "Tulmo_0.0.109_x64-setup.part"));

    // The reply comes before the socket closes; then the core ends cleanly.
    auto installed = client->call_json("update.install");
    ASSERT_TRUE(installed);
    EXPECT_TRUE((*installed)["result"].is_null()) << installed->dump();
    EXPECT_TRUE(client->wait_closed(15000));
    EXPECT_EQ(core.wait_exit(), 0);
    // The installer may still be writing after the core has exited, and it appends one argument at
    // a time. The loop therefore waits for the full text, not for the file to appear, and the
    // check after it reports whatever was there in the end.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read_whole(args) != "/S\n/UPDATE\n/R\n" && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_whole(args), "/S\n/UPDATE\n/R\n");
    // This marker records which version was attempted. It is what lets the next start notice that
    // 0.0.108 is still running although 0.0.109 should have been installed.
    EXPECT_EQ(read_whole(installer.parent_path() / "kurulum-denendi.txt"), "0.0.109");
    EXPECT_EQ(count_lines(core.stderr_lines(), "güncelleme: kurulum başlatıldı (" +
                                                   installer.string() + "), çekirdek kapanıyor"),
              1);

    // The installer did not take: said once at the next start; it stays.
    start();
    EXPECT_EQ(count_lines(core.stderr_lines(),
                          "güncelleme: ÖNCEKİ KURULUM TUTMADI — 0.0.109 kurulacaktı, hâlâ 0.0.108 "
                          "çalışıyor (kurulum programı yarıda kalmış ya da yazma izni bulamamış "
                          "olabilir); kurulum dosyası duruyor, yeniden denenecek"),
              1);
    EXPECT_TRUE(fs::exists(installer));
    EXPECT_FALSE(fs::exists(installer.parent_path() / "kurulum-denendi.txt"));
    ASSERT_TRUE(core.signal(SIGINT));
    EXPECT_EQ(core.wait_exit(), 0);
}

// The download's bounds, one after the other on one core: a body beyond the
// announced size, a server that trickles a byte a second, one that keeps
// moving but too long; each ends in "failed" with its reason and leaves no
// part file, and the next request downloads (no "already running").
TEST_F(SignedService, EveryUpdateDownloadEndsWithinItsBounds) {
    const fs::path served = m_fake->files_dir() / "setup.run";
    // The size works out as 10 bytes for the first line, 2,097,142 for the filler and 1 for the
    // newline: 2,097,153 bytes, one more than 2 MiB. The first case's message must name this
    // number.
    std::ofstream(served) << "#!/bin/sh\n" << std::string((2u << 20) - 10, '#') << "\n";
    Json release{{"version", "0.0.109"},
                 {"url", m_fake->url("/files/setup.run")},
                 {"sha256", sha256_of(served)},
                 {"size", fs::file_size(served)},
                 {"update_sig", "abc"}};
    // Reads back what SetUp wrote and adds short limits, so the address and key stay. This has to
    // happen before start(), and the limits are small only to keep the test quick.
    Json o = *base::parse_json(platform::testing::read_whole(core.root() / "overrides.json"));
    o["timeouts_ms"] = {{"stall", 1500}, {"total", 6000}};
    std::ofstream(core.root() / "overrides.json") << o.dump();
    m_fake->set_notice(notice_envelope(m_key, Json{{"release", release}}.dump()));
    start();
    ASSERT_TRUE(core.wait_for_log_line("^güncelleme: sunucu bildirimi alındı"));
    RpcClient events = [&] {
        auto c = RpcClient::connect(core.pipe_path());
        EXPECT_TRUE(c);
        EXPECT_TRUE(c->send_line(R"({"jsonrpc":"2.0","id":0,"method":"events.subscribe"})"));
        EXPECT_TRUE(c->read_line());
        return std::move(*c);
    }();
    auto client = RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(client);
    const fs::path part = core.temp_dir() / ("tulmo-" + std::to_string(::getuid())) /
                          "tulmo-update" / "Tulmo_0.0.109_x64-setup.part";
    // The phase it ends in, and the largest part file seen on the way.
    auto download = [&](std::uint64_t& largest_part) {
        // Starts a download, then alternates between sampling the part file and waiting up to 100
        // ms for an event, until the phase is no longer "downloading". The size is therefore a
        // sample taken along the way, not a record of every moment. After 30 s it returns the last
        // phase seen.
        EXPECT_TRUE(call(*client, "update.download").contains("result"));
        largest_part = 0;
        Json phase;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            std::error_code ec;
            largest_part = std::max<std::uint64_t>(largest_part, fs::file_size(part, ec) * !ec);
            Json e = next_event(events, 100);
            if (!e.is_object() || e.value("type", "") != "online") continue;
            phase = e["online"]["update"];
            if (phase["phase"] != "downloading") break;
        }
        // Holds for success and failure alike: a finished file has its final name, and a failed
        // one is removed.
        EXPECT_FALSE(fs::exists(part));
        return phase;
    };
    struct Case {
        Json scenario;
        std::string reason;  // its start
    };
    // The second case shows that the stall limit looks at speed, not silence: a byte arrives every
    // 1000 ms, inside the 1500 ms limit, and the transfer still counts as too slow. The third
    // moves every 500 ms, fast enough to pass that check, and so runs into the 6000 ms total.
    const Case cases[] = {
        {{{"endless", true}},
         fmt::format("indirilen dosya bildirilen boyuttan büyük ({} bayttan fazla)",
                     fs::file_size(served))},
        {{{"trickle_ms", 1000}}, "bağlantı koptu: Operation too slow: "},
        {{{"pace_ms", 500}},
         "bağlantı koptu: Operation timed out: the exchange may take at most 6000 ms"},
    };
    for (const auto& c : cases) {
        m_fake->scenario("/files/setup.run", c.scenario);
        std::uint64_t largest = 0;
        Json phase = download(largest);
        EXPECT_EQ(phase["phase"], "failed") << c.scenario.dump() << phase.dump();
        // Only the start of the reason is compared, since the text after it may vary.
        EXPECT_EQ(phase.value("reason", "").rfind(c.reason, 0), 0u) << phase.dump();
        // Even when the body has no end, the part file seen on disk stays within the announced
        // size.
        EXPECT_LE(largest, fs::file_size(served)) << c.scenario.dump();
    }
    m_fake->clear_scenario("/files/setup.run");
    std::uint64_t largest = 0;
    // Compares the whole object, so no reason from the earlier failures may remain in it.
    EXPECT_EQ(download(largest), (Json{{"phase", "ready"}}));
    ASSERT_TRUE(core.signal(SIGINT));
    EXPECT_EQ(core.wait_exit(), 0);
}

// The address space a core under test may take: several times what it uses,
// so only a reader without a bound (a tool's output, a file) reaches it and
// fails the test rather than the machine.
constexpr const char* kCoreAddressSpace = "--as=3000000000";

// The stand-in yt-dlp served as the approved build, acting out `scenario`:
// a flood of output, a description no integer holds.
TEST_F(SignedService, AToolsOutputIsReadWithinBounds) {
    const std::string version = "2099.01.01";
    // The fixture's ytdlp_base is /files/ytdlp, and the tool is served from a folder named after
    // its version. The folder, the version in the notice and the digest of this very copy have to
    // agree.
    const fs::path program = m_fake->files_dir() / "ytdlp" / version / "yt-dlp";
    fs::create_directories(program.parent_path());
    fs::copy_file(TULMO_SOURCE_DIR "/tests/fake-ytdlp/yt-dlp", program);
    Json notice{{"tools", {{"ytdlp", {{"version", version}, {"sha256", sha256_of(program)}}}}}};
    m_fake->set_notice(notice_envelope(m_key, notice.dump()));
    const fs::path scenario = core.root() / "ytdlp.json";
    core.set_env("TULMO_FAKE_YTDLP", scenario.string());
    core.set_limits({kCoreAddressSpace});
    start();
    ASSERT_TRUE(core.wait_for_log_line("^güncelleme: sunucu bildirimi alındı"));
    auto client = RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(client);
    const std::string url = "https://example.com/watch?v=1";
    struct Case {
        Json scenario;
        Json error;
    };
    // Both floods send 400 MiB, 25 times the 16 MiB the message names, and must end in the same
    // error whether or not the output contains line breaks.
    const Json unreadable{{"code", 3}, {"message", "indirici yanıtı okunamadı: 16 MiB'tan uzun"}};
    // The last two cases exceed the 20 minutes, or 1200 s, by very different amounts. 1261 s is
    // reported as 21 minutes. 1e308 s divided by 60 is about 1.67e306, which has to be printed as
    // a floating-point number since no integer type could hold it.
    const Case cases[] = {
        // 1 MiB of short lines a write, far more than a description holds.
        {{{"flood_bytes", 400u << 20}}, unreadable},
        // One line without an end.
        {{{"flood_line_bytes", 400u << 20}}, unreadable},
        {{{"stdout", {R"({"duration": 1e308, "title": "x"})"}}},
         {{"code", 3},
          {"data", {{"code", "too_long"}}},
          {"message", "20 dakikadan uzun içerik eklenemez (1.6666666666666665e306 dk)."}}},
        {{{"stdout", {R"({"duration": 1261, "title": "x"})"}}},
         {{"code", 3},
          {"data", {{"code", "too_long"}}},
          {"message", "20 dakikadan uzun içerik eklenemez (21 dk)."}}},
    };
    // All cases share one core and one connection, so each also shows that the case before it left
    // both usable.
    for (const auto& c : cases) {
        std::ofstream(scenario) << c.scenario.dump();
        EXPECT_EQ(call_slow(*client, "link.info", Json{{"url", url}})["error"], c.error)
            << c.scenario.dump().substr(0, 80);
    }
    // A download reads its progress lines and lets a flood of others pass.
    const fs::path tone = core.root() / "tone.m4a";
    ASSERT_EQ(run_command("ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=1 -c:a "
                          "aac '" +
                          tone.string() + "'"),
              "");
    // One valid progress line is mixed with 400 MiB of other output. Unlike a description, which
    // is collected up to a bound, this output does not make the request fail. The copies entry
    // pairs the name of the file to leave behind with its source.
    std::ofstream(scenario) << Json{{"stdout", {"TULMO 10 20 NA"}},
                                    {"flood_bytes", 400u << 20},
                                    {"copies", {{"abc.m4a", tone.string()}}}}
                                   .dump();
    auto sound = call_slow(*client, "link.download", Json{{"url", url}, {"name", "Sel"}});
    EXPECT_EQ(sound["result"]["name"], "Sel") << sound.dump();
    EXPECT_TRUE(core.running());
    ASSERT_TRUE(core.signal(SIGINT));
    EXPECT_EQ(core.wait_exit(), 0);
}

// Debian's yt-dlp, served as the approved build, against an audio file of
// the fake service.
TEST_F(SignedService, DebiansYtdlpProbesAndImportsALink) {
    if (!fs::exists("/usr/bin/yt-dlp")) GTEST_SKIP() << "yt-dlp is not installed";
    // Asks the installed program for its version instead of fixing one, so the notice approves
    // whatever the machine has.
    const std::string version = run_command("/usr/bin/yt-dlp --version");
    const fs::path program = m_fake->files_dir() / "ytdlp" / version / "yt-dlp";
    fs::create_directories(program.parent_path());
    fs::copy_file("/usr/bin/yt-dlp", program);
    const fs::path tone = m_fake->files_dir() / "tone.m4a";
    ASSERT_EQ(run_command("ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=1 -c:a "
                          "aac '" +
                          tone.string() + "'"),
              "");
    Json notice{{"tools", {{"ytdlp", {{"version", version}, {"sha256", sha256_of(program)}}}}}};
    m_fake->set_notice(notice_envelope(m_key, notice.dump()));
    start();
    ASSERT_TRUE(core.wait_for_log_line("^güncelleme: sunucu bildirimi alındı"));
    auto client = RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(client);
    const std::string url = m_fake->url("/files/tone.m4a");
    // The spaces around the address are there to be trimmed: the reply must give the plain
    // address. The direct file has no known duration, and null is accepted rather than treated as
    // too long.
    auto info = call_slow(*client, "link.info", Json{{"url", " " + url + " "}});
    EXPECT_EQ(info["result"], (Json{{"duration_s", nullptr},
                                    {"site", "Generic"},
                                    {"thumbnail", nullptr},
                                    {"title", "tone"},
                                    {"uploader", nullptr},
                                    {"url", url}}))
        << info.dump();
    const fs::path tools = core.root() / "tools";
    // The link.info call above has already fetched the tool. It must be runnable by its owner
    // alone and identical, byte for byte, to the file that was served.
    EXPECT_EQ(mode_of(tools / "yt-dlp"), 0700u);
    EXPECT_EQ(read_whole(tools / "yt-dlp"), read_whole("/usr/bin/yt-dlp"));

    auto sound = call_slow(*client, "link.download", Json{{"url", url}, {"name", "  Zil sesi  "}});
    ASSERT_TRUE(sound.contains("result")) << sound.dump();
    EXPECT_EQ(sound["result"]["name"], "Zil sesi");
    EXPECT_EQ(sound["result"]["origin"], "link");
    // is_empty throws for a missing folder, so this also requires that the folder exists; only the
    // work inside it is cleared.
    EXPECT_TRUE(fs::is_empty(core.data_dir() / "downloads"));
    ASSERT_TRUE(core.signal(SIGINT));
    EXPECT_EQ(core.wait_exit(), 0);
}

// The same link again, a file the library holds under its stem, an Ogg Opus
// link, and the refusals, each leaving `downloads` empty.
TEST_F(SignedService, DebiansYtdlpAgainAndItsRefusals) {
    if (!fs::exists("/usr/bin/yt-dlp")) GTEST_SKIP() << "yt-dlp is not installed";
    const std::string version = run_command("/usr/bin/yt-dlp --version");
    const fs::path program = m_fake->files_dir() / "ytdlp" / version / "yt-dlp";
    fs::create_directories(program.parent_path());
    fs::copy_file("/usr/bin/yt-dlp", program);
    const fs::path files = m_fake->files_dir();
    for (const char* name : {"tone.m4a", "tone.mp3", "tone.opus"})
        ASSERT_EQ(run_command("ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=1 '" +
                              (files / name).string() + "'"),
                  "")
            << name;
    // Larger than the 60 MB cap; typed as audio by its name, so no parsing.
    {
        // 61 MiB is 63,963,136 bytes, above the cap whether a megabyte is counted as 1,000,000 or
        // 1,048,576 bytes. The block closes the stream, so the file is complete before it is
        // served.
        std::ofstream big(files / "big.m4a", std::ios::binary);
        big << std::string(61u << 20, '\0');
    }
    Json notice{{"tools", {{"ytdlp", {{"version", version}, {"sha256", sha256_of(program)}}}}}};
    m_fake->set_notice(notice_envelope(m_key, notice.dump()));
    start();
    ASSERT_TRUE(core.wait_for_log_line("^güncelleme: sunucu bildirimi alındı"));
    auto client = RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(client);
    // Accepts a missing folder as well, because a refusal may come before anything has created it.
    auto downloads_empty = [&] {
        const fs::path d = core.data_dir() / "downloads";
        return !fs::exists(d) || fs::is_empty(d);
    };

    // The stem mend: a file the library holds under its stem stays as it is.
    auto imported =
        call(*client, "sounds.import", Json{{"paths", {(files / "tone.mp3").string()}}}.dump());
    ASSERT_TRUE(imported.contains("result")) << imported.dump();
    auto held = call_slow(*client, "link.download",
                          Json{{"url", m_fake->url("/files/tone.mp3")}, {"name", "Yeni"}});
    ASSERT_TRUE(held.contains("result")) << held.dump();
    // The sound returned is the one imported earlier: it keeps its name "tone" and gains no "link"
    // origin, and the requested name "Yeni" is ignored.
    EXPECT_EQ(held["result"]["name"], "tone");
    EXPECT_TRUE(held["result"]["origin"].is_null());

    auto first = call_slow(*client, "link.download",
                           Json{{"url", m_fake->url("/files/tone.m4a")}, {"name", "Zil"}});
    ASSERT_TRUE(first.contains("result")) << first.dump();
    auto again = call_slow(*client, "link.download",
                           Json{{"url", m_fake->url("/files/tone.m4a")}, {"name", "Başka"}});
    // The whole object must match, so a repeated link returns the existing sound with its first
    // name, "Zil", and not a second sound named "Başka".
    EXPECT_EQ(again["result"], first["result"]);
    EXPECT_TRUE(downloads_empty());

    auto refusal = [&](const std::string& url) {
        auto r = call_slow(*client, "link.download", Json{{"url", url}});
        EXPECT_TRUE(downloads_empty()) << url;
        return r["error"];
    };
    // Ogg Opus is decoded here: the link's audio becomes a sound.
    auto opus = call_slow(*client, "link.download", Json{{"url", m_fake->url("/files/tone.opus")}});
    ASSERT_TRUE(opus.contains("result")) << opus.dump();
    // The 30 ms either way leaves room for the padding that encoders add to a one-second tone.
    EXPECT_NEAR(opus["result"]["duration_ms"].get<double>(), 1000, 30);
    EXPECT_TRUE(downloads_empty());
    auto missing = refusal(m_fake->url("/files/none.m4a"));
    EXPECT_EQ(missing["message"], "İçerik bulunamadı ya da kaldırılmış.");
    EXPECT_EQ(missing["data"], (Json{{"code", "unavailable"}}));
    // A refused connection is a failure the core has no wording of its own for: the tool's message
    // is passed on with the code "other", and the log notes it as unrecognised. The missing file
    // above is recognised and gets a translated message.
    auto closed = refusal("http://127.0.0.1:1/tone.m4a");
    EXPECT_EQ(closed["data"], (Json{{"code", "other"}}));
    EXPECT_EQ(closed["message"].get<std::string>().rfind(
                  "[generic] None: Unable to download webpage:", 0),
              0u)
        << closed.dump();
    EXPECT_TRUE(core.wait_for_log_line("^indirici: tanınmayan hata"));
    // This yt-dlp reports its cap on standard output and ends with 0.
    auto big = refusal(m_fake->url("/files/big.m4a"));
    // As the tool's exit code shows no failure, the refusal comes from finding no file afterwards.
    // That is why the message speaks of a missing file and not of the size.
    EXPECT_EQ(big["message"], "indirilen dosya bulunamadı (süre sınırını aşmış olabilir)");
    ASSERT_TRUE(core.signal(SIGINT));
    EXPECT_EQ(core.wait_exit(), 0);
}

// WebM/Opus, the audio many sites give, through the stand-in yt-dlp served as
// the approved build: imported as a sound of the file's whole length.
TEST_F(SignedService, AWebmOpusDownloadBecomesASound) {
    const fs::path program = m_fake->files_dir() / "ytdlp" / "2099.01.01" / "yt-dlp";
    fs::create_directories(program.parent_path());
    fs::copy_file(TULMO_SOURCE_DIR "/tests/fake-ytdlp/yt-dlp", program);
    const fs::path webm = core.root() / "served.webm";
    ASSERT_EQ(run_command("ffmpeg -nostdin -loglevel error -f lavfi -i "
                          "sine=frequency=440:duration=2 -c:a libopus '" +
                          webm.string() + "'"),
              "");
    // Makes sure the fixture really holds Opus, so a different encoder choice cannot let the test
    // pass without covering it.
    ASSERT_EQ(run_command("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" +
                          webm.string() + "'"),
              "opus");
    const fs::path scenario = core.root() / "ytdlp-scenario.json";
    // The file left behind has a space and square brackets in its name, so finding it must not
    // depend on a simple name. The sound's name comes from the request.
    std::ofstream(scenario) << Json{{"stdout", {"TULMO 10 20 NA"}},
                                    {"copies", {{"Zil [abc].webm", webm.string()}}}}
                                   .dump();
    core.set_env("TULMO_FAKE_YTDLP", scenario.string());
    Json notice{
        {"tools", {{"ytdlp", {{"version", "2099.01.01"}, {"sha256", sha256_of(program)}}}}}};
    m_fake->set_notice(notice_envelope(m_key, notice.dump()));
    start();
    ASSERT_TRUE(core.wait_for_log_line("^güncelleme: sunucu bildirimi alındı"));
    auto client = RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(client);
    auto sound = call_slow(*client, "link.download",
                           Json{{"url", "https://example.com/v"}, {"name", "Zil"}});
    ASSERT_TRUE(sound.contains("result")) << sound.dump();
    EXPECT_EQ(sound["result"]["name"], "Zil");
    EXPECT_EQ(sound["result"]["origin"], "link");
    EXPECT_NEAR(sound["result"]["duration_ms"].get<double>(), 2000, 30);
    EXPECT_TRUE(fs::is_empty(core.data_dir() / "downloads"));
    ASSERT_TRUE(core.signal(SIGINT));
    EXPECT_EQ(core.wait_exit(), 0);
}

// Two downloads at once on two connections: two work folders, one yt-dlp
// check each, both sounds.
TEST_F(SignedService, DebiansYtdlpTwoDownloadsAtOnce) {
    if (!fs::exists("/usr/bin/yt-dlp")) GTEST_SKIP() << "yt-dlp is not installed";
    const std::string version = run_command("/usr/bin/yt-dlp --version");
    const fs::path program = m_fake->files_dir() / "ytdlp" / version / "yt-dlp";
    fs::create_directories(program.parent_path());
    fs::copy_file("/usr/bin/yt-dlp", program);
    // Different pitches give the two files different contents, so they cannot be taken for the
    // same sound.
    for (auto [name, freq] : {std::pair{"tone.m4a", 440}, std::pair{"tone.mp3", 660}})
        ASSERT_EQ(run_command(fmt::format("ffmpeg -loglevel error -f lavfi -i "
                                          "sine=frequency={}:duration=1 '{}'",
                                          freq, (m_fake->files_dir() / name).string())),
                  "");
    Json notice{{"tools", {{"ytdlp", {{"version", version}, {"sha256", sha256_of(program)}}}}}};
    m_fake->set_notice(notice_envelope(m_key, notice.dump()));
    start();
    ASSERT_TRUE(core.wait_for_log_line("^güncelleme: sunucu bildirimi alındı"));
    Json replies[2];
    // Each thread uses its own connection and writes its own element of replies, and join comes
    // before both are read, so no lock is needed. A failed connection leaves the element null,
    // which the check after the join reports.
    std::thread other([&] {
        auto c = RpcClient::connect(core.pipe_path());
        if (c)
            replies[1] =
                call_slow(*c, "link.download", Json{{"url", m_fake->url("/files/tone.mp3")}});
    });
    auto c = RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(c);
    replies[0] = call_slow(*c, "link.download", Json{{"url", m_fake->url("/files/tone.m4a")}});
    other.join();
    ASSERT_TRUE(replies[0].contains("result")) << replies[0].dump();
    ASSERT_TRUE(replies[1].contains("result")) << replies[1].dump();
    EXPECT_NE(replies[0]["result"]["id"], replies[1]["result"]["id"]);
    EXPECT_TRUE(fs::is_empty(core.data_dir() / "downloads"));
    // One transfer of the tool between them.
    int transfers = 0;
    // Counts the requests whose path starts with the tool's folder. Exactly one means that the
    // download which came second used the copy fetched for the first, although both needed the
    // tool at about the same time.
    for (const auto& r : m_fake->requests()) transfers += r.path.find("/files/ytdlp/") == 0;
    EXPECT_EQ(transfers, 1);
    ASSERT_TRUE(core.signal(SIGINT));
    EXPECT_EQ(core.wait_exit(), 0);
}

}  // namespace
}  // namespace tulmo::e2e
