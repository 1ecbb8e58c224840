/*
 * Exercises the fetching of yt-dlp and deno against a local fake service, with the tools folder
 * placed inside that service's directory. The fixture serves a small script as yt-dlp and clears
 * the process-wide approval before and after each test. A test calls configure before its first
 * ensure call, because the overrides are read once per process, and then sets an approval or a pin
 * as needed. Results are judged by the files left behind, the progress events, the captured log
 * and the requests the service saw.
 */
#include "net/ytdlp_tools.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/log.h"
#include "base/testing/captured_log.h"
#include "platform/net/crypto.h"
#include "platform/testing/fake_maker.h"

#include "protocol/event_bus.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using platform::testing::FakeMaker;
using platform::testing::read_whole;
using platform::testing::run_quiet;

// Creates missing parent folders and truncates an existing file, so tests can call it again to put
// a different program in place.
void write(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Uses lstat, so a link reports its own mode. A missing file gives 0, which can't be mistaken for
// the expected 0700.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Stops at the first receive that yields no EventText and returns just the "params" of each
// message.
std::vector<nlohmann::json> drain(EventReceiver& r) {
    std::vector<nlohmann::json> out;
    for (;;) {
        auto got = r.try_recv();
        auto* text = std::get_if<EventText>(&got);
        if (!text) return out;
        out.push_back(nlohmann::json::parse(**text)["params"]);
    }
}

bool logged(std::string_view part) { return base::testing::captured_log_count(part) > 0; }

constexpr std::string_view kVersion = "2023.03.04";

// The core's tools folder, a fake service that serves the programs under
// /files/, and the overrides that point the core at both (read once per
// process; ctest runs each test in its own).
class YtdlpTools : public ::testing::Test {
  protected:
    void SetUp() override {
        // A proxy set in the surrounding environment could otherwise catch requests meant for the
        // local service.
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(v);
        std::string why;
        m_fake = FakeMaker::start(&why);
        // If the service can't start, the test is skipped with the reason instead of failing.
        if (!m_fake) GTEST_SKIP() << why;
        m_tools = m_fake->dir() / "core-tools";
        ::setenv("TULMO_TOOLS_DIR", m_tools.c_str(), 1);
        // The served file and digest() both come from this string, so approving digest() matches
        // what a download delivers.
        m_program = "#!/bin/sh\necho yt-dlp stand-in\n";
        write(m_fake->files_dir() / "ytdlp" / std::string(kVersion) / "yt-dlp", m_program);
        // The document is shared by the whole process, so one left by another test would count as
        // an approval here.
        set_approved_tools_document(std::nullopt);
        base::testing::install_captured_log();
    }
    void TearDown() override { set_approved_tools_document(std::nullopt); }

    // Writes the overrides; `pin` is the Deno pin (none when empty).
    void configure(const std::string& pin = "", bool service = true) {
        // Must run before the core first reads its overrides; a later call in the same process
        // would change the file without effect.
        nlohmann::json o{{"ytdlp_base", m_fake->url("/files/ytdlp")},
                         {"deno_url", m_fake->url("/files/deno.zip")}};
        // Leaving out both values makes no_approval_text report a service that is not configured.
        if (service) {
            o["server_base"] = m_fake->base();
            o["update_public_key"] = std::string(128, '1');
        }
        // With an empty pin the key is absent, which sends ensure_deno down its branch without a
        // download.
        if (!pin.empty()) o["pins"] = {{"deno", pin}};
        auto path = m_fake->dir() / "overrides.json";
        std::ofstream(path) << o.dump();
        ::setenv("TULMO_TEST_OVERRIDES", path.c_str(), 1);
    }
    // Puts the document in place directly, in the tools / ytdlp shape that approved_ytdlp reads.
    // Malformed values are accepted here on purpose, since the parser is what refuses them.
    void approve(std::string version, std::string sha) {
        set_approved_tools_document(
            base::Json{{"tools", {{"ytdlp", {{"version", version}, {"sha256", sha}}}}}});
    }
    std::string digest() const { return platform::net::sha256_hex(m_program); }

    // A zip made with python's zipfile, members name -> text.
    std::string make_zip(const std::vector<std::pair<std::string, std::string>>& members) {
        auto out = m_fake->dir() / "made.zip";
        // A vector of pairs becomes an array of two-element arrays, which the Python loop unpacks
        // as name and text. An array also keeps the order and allows repeated names, which an
        // object would not.
        nlohmann::json j = members;
        auto spec = m_fake->dir() / "zip.json";
        std::ofstream(spec) << j.dump();
        // zipfile stores the names as given, so a member such as "../deno" really ends up in the
        // archive.
        EXPECT_EQ(run_quiet({"python3", "-c",
                             "import json,sys,zipfile\n"
                             "m=json.load(open(sys.argv[1]))\n"
                             "with zipfile.ZipFile(sys.argv[2],'w') as z:\n"
                             "  [z.writestr(n,t) for n,t in m]\n",
                             spec.string(), out.string()}),
                  0);
        return read_whole(out);
    }

    std::unique_ptr<FakeMaker> m_fake;
    fs::path m_tools;
    std::string m_program;
};

// A well-formed approval comes first, with 64 "A" expected back as 64 "a", so the refusals below
// can't be caused by a broken setup.
TEST_F(YtdlpTools, ApprovalsThatCountAsNone) {
    configure();
    std::string good(64, 'a');
    approve(std::string(kVersion), std::string(64, 'A'));
    ASSERT_TRUE(approved_ytdlp());
    EXPECT_EQ(approved_ytdlp()->sha256, good);
    // Each row breaks one rule: a version of 0 or 21 characters against the allowed 1 to 20, a
    // letter before or after the digits, a digest of 63 or 65 digits, and one of the right length
    // ending in "g".
    for (auto [version, sha] : std::vector<std::pair<std::string, std::string>>{
             {"", good},
             {std::string(21, '1'), good},
             {"v2023.03.04", good},
             {"2023.03.04a", good},
             {std::string(kVersion), std::string(63, 'a')},
             {std::string(kVersion), std::string(65, 'a')},
             {std::string(kVersion), std::string(63, 'a') + "g"}}) {
        approve(version, sha);
        EXPECT_FALSE(approved_ytdlp()) << version << " " << sha;
    }
    // Here the version is a number and the digest is absent; both must give no approval rather
    // than an exception.
    set_approved_tools_document(base::Json{{"tools", {{"ytdlp", {{"version", 1}}}}}});
    EXPECT_FALSE(approved_ytdlp());
}

TEST_F(YtdlpTools, TheApprovedBuildInPlaceIsUsedWithoutARequest) {
    configure();
    write(m_tools / "yt-dlp", m_program);
    std::string upper = digest();
    for (auto& c : upper) c = char(std::toupper(c));
    // Upper and lower case approvals must behave alike. The marker is lower case in both rounds,
    // because approved_ytdlp lowers the digest before it is written.
    for (const auto& sha : {digest(), upper}) {
        approve(std::string(kVersion), sha);
        auto bus = EventSender::create_bus();
        auto rx = bus.subscribe();
        auto got = ensure_ytdlp(&bus);
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(*got, m_tools / "yt-dlp");
        EXPECT_EQ(read_whole(m_tools / "yt-dlp.checked"), digest());
        // No progress may be reported when nothing is transferred.
        EXPECT_TRUE(drain(rx).empty());
    }
    EXPECT_TRUE(m_fake->requests().empty());
}

TEST_F(YtdlpTools, AReplacedProgramIsDownloadedAgain) {
    configure();
    write(m_tools / "yt-dlp", "something else");
    // The marker names the approved digest while the program differs, which shows that with an
    // approval the program's own hash decides.
    write(m_tools / "yt-dlp.checked", digest());
    approve(std::string(kVersion), digest());
    for (bool no_length : {false, true}) {
        if (no_length) m_fake->scenario("/files/ytdlp/2023.03.04/yt-dlp", {{"no_length", true}});
        // The first round installed the right program, so it is spoiled again; otherwise the
        // second round would return early and send no events.
        write(m_tools / "yt-dlp", "something else");
        auto bus = EventSender::create_bus();
        auto rx = bus.subscribe();
        auto got = ensure_ytdlp(&bus);
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(read_whole(*got), m_program);
        EXPECT_EQ(mode_of(*got), 0700u);
        EXPECT_FALSE(fs::exists(m_tools / "yt-dlp.part"));
        EXPECT_FALSE(fs::exists(m_tools / "yt-dlp.download"));
        auto events = drain(rx);
        ASSERT_FALSE(events.empty());
        for (const auto& e : events) {
            EXPECT_EQ(e["type"], "link_progress");
            EXPECT_EQ(e["stage"], "tool");
            if (no_length) {
                // Without a length from the server the total is unknown and sent as null, while
                // `received` still ends at the full size.
                EXPECT_TRUE(e["total"].is_null());
            }
        }
        EXPECT_EQ(events.back()["received"], m_program.size());
        if (!no_length) {
            EXPECT_EQ(events.back()["total"], m_program.size());
        }
    }
}

// Walks through the path without an approval: no program, a program without a marker, a matching
// pair, a marker without a program, and a link.
TEST_F(YtdlpTools, WithoutApprovalOnlyTheVerifiedCopyPasses) {
    configure();
    // Nothing there: refused, and nothing asked for.
    auto none = ensure_ytdlp(nullptr);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(),
              "indirici henüz sunucu tarafından onaylanmadı; biraz sonra yeniden dene");
    write(m_tools / "yt-dlp", m_program);
    EXPECT_FALSE(ensure_ytdlp(nullptr));  // no marker
    std::string upper = digest();
    for (auto& c : upper) c = char(std::toupper(c));
    // Both markers name the right digest in another form. They pass because the comparison ignores
    // case and trims whitespace, and the accepted marker isn't rewritten.
    for (const auto& marker : {upper, digest() + "\n"}) {
        write(m_tools / "yt-dlp.checked", marker);
        auto got = ensure_ytdlp(nullptr);
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(read_whole(m_tools / "yt-dlp.checked"), marker);  // left as it was
    }
    fs::remove(m_tools / "yt-dlp");
    EXPECT_FALSE(ensure_ytdlp(nullptr));
    // A link to the verified copy is not the program.
    write(m_fake->dir() / "elsewhere", m_program);
    // The marker still holds the right digest and the target has the right bytes, so the link
    // itself is the reason for the refusal.
    fs::create_symlink(m_fake->dir() / "elsewhere", m_tools / "yt-dlp");
    EXPECT_FALSE(ensure_ytdlp(nullptr));
    EXPECT_TRUE(m_fake->requests().empty());
}

// With neither a service address nor a key an approval can't arrive, so the message differs from
// the one that says to try again later.
TEST_F(YtdlpTools, WithoutTheServiceNoApprovalWillCome) {
    configure("", false);
    auto got = ensure_ytdlp(nullptr);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "üreticinin web hizmeti bu derlemede yapılandırılmamış");
}

TEST_F(YtdlpTools, FailedDownloadsLeaveTheOldProgram) {
    configure();
    write(m_tools / "yt-dlp", "old");
    std::string wrong(64, 'b');
    // The version exists on the service, so the transfer succeeds and the digest check is what
    // fails, before the rename that would replace "old".
    approve(std::string(kVersion), wrong);
    auto got = ensure_ytdlp(nullptr);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(),
              fmt::format("indiricinin özeti tutmuyor (beklenen {}…, gelen {}…) — dosya "
                          "kullanılmadı",
                          wrong.substr(0, 12), digest().substr(0, 12)));
    EXPECT_FALSE(fs::exists(m_tools / "yt-dlp.download"));
    EXPECT_EQ(read_whole(m_tools / "yt-dlp"), "old");

    // Now the digest is right but no such version is served, so the failure comes from the
    // transfer itself.
    approve("9.9.9", digest());
    got = ensure_ytdlp(nullptr);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "indirme başarısız (HTTP 404)");
    EXPECT_FALSE(fs::exists(m_tools / "yt-dlp.part"));
    EXPECT_EQ(read_whole(m_tools / "yt-dlp"), "old");
}

TEST_F(YtdlpTools, ConcurrentFirstCallsMakeOneTransfer) {
    configure();
    approve(std::string(kVersion), digest());
    // The delay keeps the first transfer running while the other thread arrives and waits for the
    // lock. That thread then finds the digest matching and returns without a request. If it starts
    // late, the check before the lock gives the same result.
    m_fake->scenario("/files/ytdlp/2023.03.04/yt-dlp", {{"delay_ms", 300}});
    base::Result<fs::path> a, b;
    std::thread t1([&] { a = ensure_ytdlp(nullptr); });
    std::thread t2([&] { b = ensure_ytdlp(nullptr); });
    t1.join();
    t2.join();
    ASSERT_TRUE(a) << a.error().text();
    ASSERT_TRUE(b) << b.error().text();
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(m_fake->wait_requests(1).size(), 1u);
}

TEST_F(YtdlpTools, DenoFromThePinnedArchive) {
    std::string zip =
        make_zip({{"deno-x86_64/deno", "#!/bin/sh\necho deno\n"}, {"README.md", "readme"}});
    // The pin is taken over the zip bytes, not over the deno script inside.
    std::string pin = platform::net::sha256_hex(zip);
    write(m_fake->files_dir() / "deno.zip", zip);
    configure(pin);
    auto bus = EventSender::create_bus();
    auto rx = bus.subscribe();
    auto got = ensure_deno(&bus);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, m_tools / "deno");
    EXPECT_EQ(mode_of(*got), 0700u);
    EXPECT_EQ(read_whole(m_tools / "deno.checked"), pin);
    EXPECT_FALSE(fs::exists(m_tools / "deno.zip.download"));
    EXPECT_FALSE(fs::exists(m_tools / "deno.zip.part"));
    auto events = drain(rx);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["stage"], "runtime");
    EXPECT_FALSE(fs::exists(m_tools / "README.md"));
    EXPECT_TRUE(logged(fmt::format(
        "indirici: JavaScript motoru (Deno) indiriliyor (sabit özet {}…)", pin.substr(0, 12))));

    // Installed: no further request. A marker with a line end after it is
    // not the pin: downloaded again.
    ASSERT_TRUE(ensure_deno(nullptr));
    EXPECT_EQ(m_fake->wait_requests(1).size(), 1u);
    // Unlike the yt-dlp marker, this one isn't trimmed, so one extra byte brings a second request
    // and the marker is written afresh.
    write(m_tools / "deno.checked", pin + "\n");
    ASSERT_TRUE(ensure_deno(nullptr));
    EXPECT_EQ(m_fake->wait_requests(2).size(), 2u);
    EXPECT_EQ(read_whole(m_tools / "deno.checked"), pin);
}

// The overrides (and so the pin) are read once per process: one archive a test.
class DenoArchive : public YtdlpTools, public ::testing::WithParamInterface<int> {};

// The parameter picks one archive. "deno.exe" is not an exact match, two folders each holding a
// deno give a count of 2, and "../deno" is not accepted as a member. All three end in the same
// message, since the count must be 1.
TEST_P(DenoArchive, WithoutExactlyOneProgramTheOldOneStays) {
    std::vector<std::vector<std::pair<std::string, std::string>>> archives{
        {{"deno.exe", "x"}},
        {{"a/deno", "1"}, {"b/deno", "2"}},
        {{"../deno", "x"}},
    };
    auto zip = make_zip(archives[std::size_t(GetParam())]);
    write(m_fake->files_dir() / "deno.zip", zip);
    configure(platform::net::sha256_hex(zip));
    fs::create_directories(m_tools);
    // Two members: both were written, the second stays, unmarked.
    EXPECT_EQ(ensure_deno(nullptr).has_value(), GetParam() == 1);
    EXPECT_FALSE(fs::exists(m_tools / "deno.checked"));
    EXPECT_FALSE(fs::exists(m_tools / "deno.zip.download"));
    EXPECT_TRUE(
        logged("indirici: JavaScript motoru hazırlanamadı (arşivde deno yok); "
               "motorsuz denenecek"));
    // An older deno already there is still returned.
    write(m_tools / "deno", "old");
    fs::remove(m_tools / "deno.checked");
    // The archive fails again here, so the path comes from the fallback that accepts any regular
    // deno, marked or not. Only the path is compared, not the content.
    EXPECT_EQ(ensure_deno(nullptr), m_tools / "deno");
}
// The values index `archives` in the test body; an entry added there needs its number here.
INSTANTIATE_TEST_SUITE_P(Kinds, DenoArchive, ::testing::Values(0, 1, 2));

TEST_F(YtdlpTools, DenoDigestMismatchAndNoPin) {
    write(m_fake->files_dir() / "deno.zip", make_zip({{"deno", "x"}}));
    // A pin of the right length that doesn't fit the archive: the zip is fetched, then removed
    // before unpacking, so no deno appears.
    configure(std::string(64, 'c'));
    EXPECT_FALSE(ensure_deno(nullptr));
    EXPECT_FALSE(fs::exists(m_tools / "deno.zip.download"));
    EXPECT_FALSE(fs::exists(m_tools / "deno"));
    EXPECT_TRUE(logged("(Deno özeti tutmuyor); motorsuz denenecek"));
}

TEST_F(YtdlpTools, NoDenoPinSendsNothing) {
    configure();
    EXPECT_FALSE(ensure_deno(nullptr));
    EXPECT_TRUE(logged("(Deno sürümü bu derlemede sabitlenmemiş); motorsuz denenecek"));
    // A missing pin blocks the download but not the use of a deno that is already there.
    write(m_tools / "deno", "old");
    EXPECT_EQ(ensure_deno(nullptr), m_tools / "deno");
    EXPECT_TRUE(m_fake->requests().empty());
}

}  // namespace
}  // namespace tulmo::core
