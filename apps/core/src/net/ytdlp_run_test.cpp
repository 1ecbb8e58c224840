/*
 * Runs the download and the probe against a fake yt-dlp and checks arguments, progress events,
 * error texts and the file that is returned. The fixture installs the fake as the approved tool;
 * each test writes a scenario that tells it what to print, which files to leave and how to exit,
 * and may read back the arguments it was started with. The time limit tests also look at process
 * ids, to see that the whole group has ended. Two tests need no process: the number reader and the
 * link description are called directly.
 */
#include "net/ytdlp_run.h"

#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <stdlib.h>

#include "platform/net/crypto.h"

#include "net/link_error.h"
#include "net/link_probe.h"
#include "net/ytdlp_tools.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed at its end.
struct TempFolder {
    TempFolder() {
        char tmpl[] = "/tmp/tulmo-link-test-XXXXXX";
        m_path = ::mkdtemp(tmpl);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path m_path;
};

// Whether a process is gone (or a zombie) within three seconds.
bool gone(int pid) {
    for (int i = 0; i < 300; ++i) {
        // Signal 0 sends nothing and only asks whether the process can be signalled. That still
        // succeeds for a zombie, so its state is read from /proc as well.
        if (::kill(pid, 0) != 0) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The process name stands in parentheses and may itself hold spaces or parentheses, so the
        // search is for the last one. The state letter is two places after it: in 12 (x) Z the
        // bracket is followed by a blank and Z.
        auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Does not wait: it takes what is already queued and stops at the first answer that is no event
// text. That is enough after run(), which publishes before it returns.
std::vector<nlohmann::json> drain(EventReceiver& r) {
    std::vector<nlohmann::json> out;
    for (;;) {
        auto got = r.try_recv();
        auto* text = std::get_if<EventText>(&got);
        if (!text) return out;
        out.push_back(nlohmann::json::parse(**text)["params"]);
    }
}

// The fake yt-dlp, approved and in the tools folder; the scenario and the
// argument log in the test's folder.
class YtdlpRun : public ::testing::Test {
  protected:
    // Each test gets its own tools folder, scenario path and argument log, so no arguments from
    // another test show up. The work folder is only named here, because creating it is part of the
    // run under test.
    void SetUp() override {
        m_tools = m_dir.path() / "tools";
        fs::create_directories(m_tools);
        ::setenv("TULMO_TOOLS_DIR", m_tools.c_str(), 1);
        fs::copy_file(TULMO_SOURCE_DIR "/tests/fake-ytdlp/yt-dlp", m_tools / "yt-dlp");
        fs::permissions(m_tools / "yt-dlp", fs::perms::owner_all);
        // The hash is taken from the copy itself, so a change to the fake needs no new value here.
        auto sha = platform::net::sha256_file_hex(m_tools / "yt-dlp");
        ASSERT_TRUE(sha);
        set_approved_tools_document(
            base::Json{{"tools", {{"ytdlp", {{"version", "1.0"}, {"sha256", *sha}}}}}});
        ::setenv("TULMO_FAKE_YTDLP", (m_dir.path() / "scenario.json").c_str(), 1);
        ::setenv("TULMO_FAKE_YTDLP_LOG", (m_dir.path() / "argv.log").c_str(), 1);
        m_work = m_dir.path() / "work";
    }
    // The approved document is set outside the fixture's members, so it has to be cleared by hand
    // to keep this test's hash from staying in force.
    void TearDown() override { set_approved_tools_document(std::nullopt); }

    // The temporary stream is closed at the end of the statement, so the whole scenario is on disk
    // before the next run. A second call replaces the first scenario.
    void scenario(nlohmann::json j) { std::ofstream(m_dir.path() / "scenario.json") << j.dump(); }
    // One JSON array per start of the fake. If the fake was not started there is no log file and
    // the result is empty, which LinkCheckedBeforeAnything relies on.
    std::vector<nlohmann::json> argv_log() {
        std::vector<nlohmann::json> out;
        std::ifstream in(m_dir.path() / "argv.log");
        std::string line;
        while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line));
        return out;
    }
    // The blanks around the default link are there on purpose: the argument test expects it
    // without them.
    base::Result<fs::path> run(std::string_view url = " https://example.com/watch ") {
        return run_ytdlp_download(url, m_work, std::nullopt, m_bus);
    }

    TempFolder m_dir;
    fs::path m_tools, m_work;
    EventSender m_bus = EventSender::create_bus();
};

TEST(ProgressNumbers, ReadLikeFloats) {
    using V = std::vector<std::optional<std::uint64_t>>;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(progress_numbers("100 200 300"), (V{100, 200, 300}));
    EXPECT_EQ(progress_numbers("100 NA 250.7"), (V{100, std::nullopt, 250}));
    EXPECT_EQ(progress_numbers("+7 inf"), (V{7, kMax}));
    EXPECT_EQ(progress_numbers("-5 3"), (V{0, 3}));
    EXPECT_EQ(progress_numbers("1\u00a02"), (V{1, 2}));
    // 1e30 lies above the largest 64-bit value, about 1.8e19, and is held at that value. 1e-400 is
    // too small for a double and becomes 0, and -inf is held at 0 like any negative.
    EXPECT_EQ(progress_numbers("NaN -inf Infinity 1e30 1e-400 1.5e3"),
              (V{0, 0, kMax, kMax, 0, 1500}));
    // In order: a second sign, a letter after the digit, a hexadecimal form, a dot without digits,
    // and a form of nan that from_chars alone would accept. Each must leave an empty place, not
    // end the list.
    EXPECT_EQ(progress_numbers("++1 1x 0x10 . nan(1)"),
              (V{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(progress_numbers("  "), V{});
}

TEST_F(YtdlpRun, ArgumentsAndProgressLines) {
    // Eleven lines give six events. TULMO NA 2 3 has no byte count, the line with only the prefix
    // has no numbers, and the last three lack the exact prefix with its blank.
    scenario({{"stdout",
               {"TULMO 100 200 300", "TULMO 100 NA 250.7", "TULMO 100 NA NA", "TULMO +7 inf",
                "TULMO -5 3", "TULMO 1\u00a02", "TULMO NA 2 3", "TULMO ", "TULMO", "tulmo 1 2 3",
                "[download] other"}},
              {"files", {{"abc.m4a", "audio"}}}});
    // Subscribed before the run, because the events are published while it is going on.
    auto rx = m_bus.subscribe();
    auto got = run();
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, m_work / "abc.m4a");

    auto log = argv_log();
    ASSERT_EQ(log.size(), 1u);
    // The logged list starts after the program name. It has no runtime option, since the fixture's
    // tools folder holds no deno, and no cookies, since run() passes none.
    std::vector<std::string> want{"--ignore-config",
                                  "--no-playlist",
                                  "--no-warnings",
                                  "--no-color",
                                  "--encoding",
                                  "utf-8",
                                  "-f",
                                  "bestaudio[ext=m4a]/bestaudio[acodec^=mp4a]/bestaudio[ext=mp3]/"
                                  "best[ext=mp4][acodec^=mp4a]/bestaudio",
                                  "--max-filesize",
                                  "60M",
                                  "--no-mtime",
                                  "--no-part",
                                  "--restrict-filenames",
                                  "--newline",
                                  "--progress-template",
                                  "download:TULMO %(progress.downloaded_bytes)s "
                                  "%(progress.total_bytes)s %(progress.total_bytes_estimate)s",
                                  "--match-filter",
                                  "duration <=? 1200",
                                  "-o",
                                  (m_work / "%(id)s.%(ext)s").string(),
                                  "--",
                                  "https://example.com/watch"};
    EXPECT_EQ(log[0].get<std::vector<std::string>>(), want);

    auto events = drain(rx);
    std::vector<std::pair<std::uint64_t, nlohmann::json>> seen;
    for (const auto& e : events) {
        EXPECT_EQ(e["stage"], "download");
        seen.emplace_back(e["received"].get<std::uint64_t>(), e["total"]);
    }
    // The third pair has no total because both total fields were NA. The fourth shows inf held at
    // the largest 64-bit value.
    std::vector<std::pair<std::uint64_t, nlohmann::json>> expected{
        {100, 200}, {100, 250}, {100, nullptr}, {7, 18446744073709551615ull}, {0, 3}, {1, 2}};
    EXPECT_EQ(seen, expected);
}

TEST_F(YtdlpRun, ErrorTails) {
    // The warning also matches a login pattern, but the line with ERROR is the one that counts.
    scenario({{"stderr", {"WARNING: cookies", "ERROR: confirm your age"}}, {"exit", 1}});
    auto got = run();
    ASSERT_FALSE(got);
    ASSERT_TRUE(link_error_of(got.error()));
    EXPECT_EQ(link_error_of(got.error())->code, "needs_login");

    std::vector<std::string> ten{"ERROR: Private video"};
    for (int i = 2; i <= 10; ++i) ten.push_back(fmt::format("ERROR: line {}", i));
    scenario({{"stderr", ten}, {"exit", 1}});
    got = run();
    ASSERT_FALSE(got);
    auto link = link_error_of(got.error());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->code, "other");
    EXPECT_EQ(link->message, "line 3");
}

TEST_F(YtdlpRun, TheProducedFile) {
    struct Case {
        nlohmann::json sc;
        std::string result;  // a file name, or the error
    };
    // The link's target really exists, so the last case is refused for being a link and not for
    // leading nowhere.
    fs::create_directories(m_dir.path() / "outside");
    std::ofstream(m_dir.path() / "outside" / "real.m4a") << "x";
    const std::string none = "indirilen dosya bulunamadı (süre sınırını aşmış olabilir)";
    std::vector<Case> cases{
        {{{"files", {{"x.part", "1"}, {"x.ytdl", "2"}}}}, none},
        {{{"files", {{"x.WEBM", "1"}}}}, "x.WEBM"},
        {{{"files", {{"x.opus", "1"}}}}, "x.opus"},
        {{{"files", {{"x.m4a", "1"}}}}, "x.m4a"},
        {{{"files", {{"x.mp3", "1"}}}}, "x.mp3"},
        {{{"links", {{"y.m4a", (m_dir.path() / "outside" / "real.m4a").string()}}}}, none},
    };
    for (const auto& c : cases) {
        // The run returns the first file it accepts, so a file left by the case before could pass
        // for this one's result.
        fs::remove_all(m_work);
        scenario(c.sc);
        auto got = run();
        // Tells a file name from an error text: the name has a dot and fewer than 8 bytes, the
        // error has no dot. A new case with a longer file name would land in the wrong branch.
        if (c.result.find('.') != std::string::npos && c.result.size() < 8) {
            ASSERT_TRUE(got) << got.error().text();
            EXPECT_EQ(got->filename(), c.result);
        } else {
            ASSERT_FALSE(got) << c.sc.dump();
            EXPECT_EQ(got.error().text(), c.result);
        }
    }
}

TEST_F(YtdlpRun, TheTimeLimitEndsTheGroup) {
    std::ofstream(m_dir.path() / "o.json") << R"({"ytdlp_download_ms": 1500})";
    ::setenv("TULMO_TEST_OVERRIDES", (m_dir.path() / "o.json").c_str(), 1);
    auto pids_file = m_dir.path() / "pids.json";
    // The fake starts a child of its own and sleeps for 60 seconds, far beyond the limit of 1.5.
    // Its one progress line shows that output does not end the wait.
    scenario({{"child", true},
              {"sleep", 60},
              {"stdout", {"TULMO 1 2 3"}},
              {"pids_file", pids_file.string()}});
    auto start = std::chrono::steady_clock::now();
    auto got = run();
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "indirme çok uzun sürdü, durduruldu");
    // The margin is wide for a slow machine but well under the 60 seconds of sleep, so passing
    // means that the limit ended the run.
    EXPECT_LT(took, std::chrono::seconds(10));
    // Neither the fake nor its child is left.
    auto pids = nlohmann::json::parse(read_all(pids_file));
    // Two ids, the fake and its child: if only the first were killed, the check below would find
    // the second still running.
    ASSERT_EQ(pids.size(), 2u);
    for (const auto& pid : pids) EXPECT_TRUE(gone(pid.get<std::int32_t>())) << pid;
}

TEST(LinkDescription, RefusalsAndFallbacks) {
    struct Case {
        std::string description;
        std::string want;  // the reply's text, or the error's code and message
    };
    const std::string url = "  https://example.com/v ";
    // Exactly 1200 seconds pass and 1200.5 do not. The minutes in the text round halves to the
    // even number: 1230 seconds are 20.5 and read 20, 1290 are 21.5 and read 22. A playlist is
    // reported before its length, and the length before a live stream. Values of the wrong type
    // count as absent, so is_live as a string refuses nothing, and an empty uploader gives way to
    // the channel.
    std::vector<Case> cases{
        {R"({"duration":212,"title":"T","uploader":"U","thumbnail":"https://t/x.jpg",
             "extractor_key":"Youtube","webpage_url":"https://w"})",
         R"({"duration_s":212.0,"site":"Youtube","thumbnail":"https://t/x.jpg","title":"T","uploader":"U","url":"https://w"})"},
        {R"({"duration":1200})",
         R"({"duration_s":1200.0,"site":null,"thumbnail":null,"title":"İndirilen ses","uploader":null,"url":"https://example.com/v"})"},
        {R"({"duration":1200.5})", "too_long 20 dakikadan uzun içerik eklenemez (20 dk)."},
        {R"({"duration":1230})", "too_long 20 dakikadan uzun içerik eklenemez (20 dk)."},
        {R"({"duration":1290})", "too_long 20 dakikadan uzun içerik eklenemez (22 dk)."},
        {R"({"duration":3000,"is_live":true})",
         "too_long 20 dakikadan uzun içerik eklenemez (50 dk)."},
        {R"({"_type":"playlist","duration":5000})",
         "playlist Bu bir oynatma listesi; tek bir video ya da ses bağlantısı ver."},
        {R"({"is_live":true})", "live Canlı yayın indirilemez; yayın bitince tekrar dene."},
        {R"({"is_live":"true","title":"","uploader":"","channel":"C","thumbnail":"http://t",
             "duration":"12"})",
         R"({"duration_s":null,"site":null,"thumbnail":null,"title":"İndirilen ses","uploader":"C","url":"https://example.com/v"})"},
        {R"([1,2])",
         R"({"duration_s":null,"site":null,"thumbnail":null,"title":"İndirilen ses","uploader":null,"url":"https://example.com/v"})"},
    };
    for (const auto& c : cases) {
        auto j = base::parse_json(c.description);
        ASSERT_TRUE(j) << c.description;
        auto got = read_link_description(*j, url);
        // The outcome picks the form that is compared, so a link accepted by mistake fails as
        // well: its JSON cannot equal the expected code and message.
        if (got) {
            EXPECT_EQ(link_info_to_json(*got).dump(), c.want) << c.description;
        } else {
            auto link = link_error_of(got.error());
            ASSERT_TRUE(link) << got.error().text();
            EXPECT_EQ(link->code + " " + link->message, c.want) << c.description;
        }
    }
}

TEST_F(YtdlpRun, ProbeArgumentsAndOutput) {
    // The document is split in the middle of an object, so it parses only if the output lines are
    // put together first.
    scenario({{"stdout", {"{\"title\":", "\"Çok satırlı\"}"}}});
    auto got = probe_link(" https://example.com/v ", std::nullopt);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->title, "Çok satırlı");
    auto log = argv_log();
    ASSERT_EQ(log.size(), 1u);
    auto argv = log[0].get<std::vector<std::string>>();
    // Only the end of the list is compared, because the probe's own options and the link follow
    // the shared base command.
    std::vector<std::string> tail(argv.end() - 5, argv.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"--dump-single-json", "--skip-download",
                                              "--flat-playlist", "--", "https://example.com/v"}));

    // An empty scenario prints nothing, so there is no document to read. Only the start of the
    // error is compared, as the cause after it comes from the parser.
    scenario(nlohmann::json::object());
    got = probe_link("https://example.com/v", std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().text().starts_with("indirici yanıtı okunamadı: "))
        << got.error().text();

    scenario({{"stderr", {"ERROR: Private video"}}, {"exit", 1}});
    got = probe_link("https://example.com/v", std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(link_error_of(got.error())->code, "unavailable");
}

TEST_F(YtdlpRun, ProbeTimeLimit) {
    // The probe has a limit of its own, under another key than the download, but reports the same
    // text when it runs out.
    std::ofstream(m_dir.path() / "o.json") << R"({"ytdlp_probe_ms": 1500})";
    ::setenv("TULMO_TEST_OVERRIDES", (m_dir.path() / "o.json").c_str(), 1);
    auto pids_file = m_dir.path() / "pids.json";
    scenario({{"child", true}, {"sleep", 60}, {"pids_file", pids_file.string()}});
    auto got = probe_link("https://example.com/v", std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "indirme çok uzun sürdü, durduruldu");
    auto pids = nlohmann::json::parse(read_all(pids_file));
    for (const auto& pid : pids) EXPECT_TRUE(gone(pid.get<std::int32_t>())) << pid;
}

// The fake is installed and would have run, so the empty log shows that the link was refused
// before yt-dlp was started.
TEST_F(YtdlpRun, LinkCheckedBeforeAnything) {
    auto got = run("ftp://example.com/a");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "bağlantı http:// ya da https:// ile başlamalı");
    EXPECT_TRUE(argv_log().empty());
}

}  // namespace
}  // namespace tulmo::core
