/*
 * Checks how diagnostic reports are built, sent and kept, against a local fake of the service. The
 * plain tests call the helpers for size, names, markers and problem keys directly; the fixture
 * tests run whole passes of flush_diagnostics_outbox, then look at what the fake received and what
 * lies on disk. Diagnostic state, health clocks and environment belong to the whole process, so
 * the fixtures reset them around each test. Time is moved by hand through m_mono or a local Unix
 * clock, which lets a test step over the 600 s spacing and the day limit without waiting.
 */
#include "doctor/diag_reports.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/json_write.h"
#include "base/log.h"
#include "platform/testing/fake_maker.h"
#include "platform/whole_file.h"

#include "controller/controller.h"
#include "controller/testing/controller_testing.h"
#include "doctor/health_monitor.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using base::Json;
using platform::testing::FakeMaker;
using testing::EnvGuard;

// The writer appends to the string it was given, so `out` is complete once value() returns.
std::string compact(const Json& v) {
    std::string out;
    base::JsonWriter(out).value(v);
    return out;
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    // lstat looks at a symbolic link itself, not at its target. A failure gives 0, which differs
    // from the modes expected in these tests, so a missing file fails the comparison.
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

TEST(DiagDocument, SizeLimitCutsAtACharacterBoundary) {
    // "previous_session" of 100,000 bytes: 'a' then two-byte characters, so
    // that the cut falls inside one.
    std::string previous(99'999, 'a');
    // The pairs start at odd offsets, the last one at 99,997, so the 99,999-byte string ends on a
    // whole character. A cut at an even offset beyond the 'a' run would split a pair.
    for (std::size_t i = 20'001; i + 1 < previous.size(); i += 2) {
        previous[i] = '\xC3';
        previous[i + 1] = '\xA7';  // ç
    }
    Json doc = Json::object();
    doc["previous_session"] = previous;
    doc["report"] = std::string(40'000, 'r');
    doc["panic"] = std::string(10'000, 'p');
    const std::size_t before = compact(doc).size();
    // The three texts alone come to 149,999 bytes before keys and quotes; a smaller figure would
    // mean that text was lost before the limit was applied.
    ASSERT_GT(before, 149'000u);
    apply_diag_size_limit(doc);
    const std::string cut = doc["previous_session"];
    // The cut takes from the front: the mark stands for what was removed, and what follows must be
    // an unchanged tail of the original. A tail that starts with the two-byte pair shows that all
    // 20,001 leading 'a' bytes went as well.
    ASSERT_TRUE(cut.starts_with(kDiagCutMark));
    const std::string kept = cut.substr(kDiagCutMark.size());
    EXPECT_TRUE(kept.starts_with("\xC3\xA7")) << "cut inside a character";
    EXPECT_TRUE(previous.ends_with(kept));
    EXPECT_LT(compact(doc).size(), kDiagDocumentLimit);
    // The previous session alone pays for the size; the report and the panic text keep their full
    // length.
    EXPECT_EQ(doc["report"].get<std::string>().size(), 40'000u);
    EXPECT_EQ(doc["panic"].get<std::string>().size(), 10'000u);

    Json small = Json::object();
    small["report"] = "x";
    apply_diag_size_limit(small);
    EXPECT_EQ(small["report"], "x");
}

TEST(DiagReports, NameAndMarkerForms) {
    // A valid name is one or more digits, a dash, six lowercase hex digits and .json, with nothing
    // after it. The false rows have no digits, upper-case digits, five hex digits, a further
    // ending, no number at all, or a letter within the number.
    for (auto [name, ok] :
         std::initializer_list<std::pair<const char*, bool>>{{"1700000000000-0a1b2c.json", true},
                                                             {"0-ffffff.json", true},
                                                             {"-0a1b2c.json", false},
                                                             {"17-0A1B2C.json", false},
                                                             {"17-0a1b2.json", false},
                                                             {"17-0a1b2c.json.tmp", false},
                                                             {"notes.json", false},
                                                             {"1x-0a1b2c.json", false}}) {
        EXPECT_EQ(outbox_file_name(name), ok) << name;
    }
    // Blanks around the number and one leading plus sign are accepted. A minus, a second sign, a
    // trailing letter or empty text give nothing, rather than a partial number such as 12 from
    // "12a".
    EXPECT_EQ(parse_daily_marker(" +123 \n"), 123u);
    EXPECT_EQ(parse_daily_marker("456"), 456u);
    EXPECT_EQ(parse_daily_marker("-1"), std::nullopt);
    EXPECT_EQ(parse_daily_marker("++1"), std::nullopt);
    EXPECT_EQ(parse_daily_marker("12a"), std::nullopt);
    EXPECT_EQ(parse_daily_marker(""), std::nullopt);
}

TEST(DiagReports, ProblemKeysSkipReportedOnes) {
    DiagState st;
    st.reported_problems.insert("a.x");
    // A key is the check's id, a dot and its variant. a.x drops out as already reported and b.y
    // because Ok is no problem; c.z comes twice, since duplicates are not removed.
    std::vector<HealthCheck> checks{{"a", "g", HealthLevel::Warn, "x", {}, {}, {}},
                                    {"b", "g", HealthLevel::Ok, "y", {}, {}, {}},
                                    {"c", "g", HealthLevel::Error, "z", {}, {}, {}},
                                    {"c", "g", HealthLevel::Warn, "z", {}, {}, {}}};
    EXPECT_EQ(problem_keys(checks, st), (std::vector<std::string>{"c.z", "c.z"}));
}

class DiagWithCore : public ::testing::Test {
  protected:
    // The diagnostic state outlives a test, so it is emptied here as well as in TearDown. The
    // clock lambda reads m_mono on each call, so a test moves monotonic time by adding to the
    // member.
    void SetUp() override {
        ASSERT_TRUE(m_core.state);
        base::reset_log_handle();
        reset_diag();
        set_health_clocks(HealthClocks{nullptr, [this] { return m_mono; }});
    }
    void TearDown() override {
        // The installed clock holds `this`, so it has to be replaced before the fixture is
        // destroyed; a later reading would go through a dangling pointer.
        set_health_clocks({});
        reset_diag();
        base::reset_log_handle();
    }
    static void reset_diag() {
        DiagStateLock d = lock_diag_state();
        *d = DiagState{};
    }
    fs::path data() const { return m_core.dirs.data(); }
    fs::path outbox() const { return data() / "diag-outbox"; }
    std::string log_text() const {
        auto t = platform::read_file(data() / "core.log");
        return t ? *t : std::string();
    }
    std::vector<std::string> outbox_names() const {
        std::vector<std::string> out;
        // The names come through outbox_files, so entries which it leaves out are absent here too,
        // and its order is the one the tests compare.
        for (const auto& p : outbox_files(outbox())) out.push_back(p.filename().string());
        return out;
    }

    // Members are built in this order and destroyed in reverse, so the guards act after the core
    // exists and end before it goes. TULMO_DIAG_FORCE is what lets a development run send; the
    // test that wants the refusal clears it in an inner guard.
    testing::TestCore m_core;
    EnvGuard m_force{"TULMO_DIAG_FORCE", "1"};
    EnvGuard m_server{"TULMO_SERVER", nullptr};
    EnvGuard m_overrides{"TULMO_TEST_OVERRIDES", nullptr};
    std::int64_t m_mono = 1'000'000;
};

HealthReport problem_report(std::string id = "mic_muted", std::string variant = "muted") {
    HealthReport r;
    // `worst` and `problems` are filled in by hand because summarize_health_report does not run
    // here. The defaults make the key mic_muted.muted.
    r.checks.push_back({std::move(id), "mic", HealthLevel::Warn, std::move(variant), {}, {}, {}});
    r.worst = HealthLevel::Warn;
    r.problems = 1;
    return r;
}

TEST_F(DiagWithCore, InstallIdForms) {
    const fs::path file = data() / "install-id";
    // The first call makes the id and stores it with access for the owner alone; the later call
    // has to return the same value, otherwise the id would not identify an installation across
    // runs.
    const std::string made = load_install_id();
    EXPECT_EQ(made.size(), 16u);
    EXPECT_EQ(made.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(load_install_id(), made);
    // The temporary stream closes at the end of the statement, so the text is written before the
    // next load. Upper-case digits and a CRLF ending are accepted; the id comes back without the
    // line end and with its case kept.
    std::ofstream(file, std::ios::trunc) << "0123456789ABCDEF\r\n";
    EXPECT_EQ(load_install_id(), "0123456789ABCDEF");
    // Fifteen digits, seventeen digits and a letter outside hex are each refused: a fresh id is
    // made, and the file then holds exactly that id with no line end.
    for (const char* bad : {"0123456789abcde", "0123456789abcdef0", "0123456789abcdeg"}) {
        std::ofstream(file, std::ios::trunc) << bad;
        const std::string id = load_install_id();
        EXPECT_NE(id, bad);
        EXPECT_EQ(id.size(), 16u);
        EXPECT_EQ(*platform::read_file(file), id);
    }
}

TEST_F(DiagWithCore, ManualReportRefusedWithoutAnAddressOrInADevelopmentRun) {
    auto no_service = send_manual_report(m_core.state, std::nullopt);
    ASSERT_FALSE(no_service);
    EXPECT_EQ(no_service.error(), "üreticinin web hizmeti bu derlemede yapılandırılmamış");
    {
        EnvGuard unforced("TULMO_DIAG_FORCE", nullptr);
        // There is still no server address here, yet the development refusal is the error that
        // comes back, so it takes precedence over the missing address.
        auto dev = send_manual_report(m_core.state, std::nullopt);
        ASSERT_FALSE(dev);
        EXPECT_EQ(dev.error(), "geliştirme derlemesinde rapor gönderilmez");
    }
    EXPECT_FALSE(fs::exists(outbox()));
}

class DiagWithFake : public DiagWithCore {
  protected:
    // The address comes from the running fake, so it is set last, after the base fixture is ready
    // and the start has been checked.
    void SetUp() override {
        DiagWithCore::SetUp();
        std::string why;
        m_fake = FakeMaker::start(&why);
        ASSERT_TRUE(m_fake) << why;
        ::setenv("TULMO_SERVER", m_fake->base().c_str(), 1);
    }
    void TearDown() override {
        m_fake.reset();
        DiagWithCore::TearDown();
    }
    std::unique_ptr<FakeMaker> m_fake;
};

TEST_F(DiagWithFake, ManualReportAndItsReplies) {
    std::string note;
    // Each ş takes two bytes in UTF-8, so the note is 1,200 bytes long. The limit counts
    // characters: 500 of them leave the 1,000 bytes expected below.
    for (int i = 0; i < 600; ++i) note += "ş";
    auto sent = send_manual_report(m_core.state, note);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(*sent, "R-1");
    EXPECT_NE(log_text().find("hata raporu gönderildi (manual, kod R-1)"), std::string::npos);
    auto log = m_fake->wait_requests(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].request_line, "POST /v1/diag HTTP/1.1");
    std::vector<std::string> header_names;
    // The order of the headers does not matter, so the names are sorted first. The comparison is
    // exact, so an additional header fails it.
    for (const auto& [k, v] : log[0].headers) header_names.push_back(k);
    std::sort(header_names.begin(), header_names.end());
    EXPECT_EQ(header_names,
              (std::vector<std::string>{"Content-Length", "Content-Type", "Host", "User-Agent"}));
    EXPECT_EQ(log[0].header("Content-Type"), "application/json");
    const Json& body = log[0].request_json;
    std::vector<std::string> keys;
    // The whole key list is compared, so a field added to the document fails here until the list
    // is extended. The freshly reset state gives neither previous_session nor panic.
    for (const auto& [k, v] : body.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"health", "install", "kind", "note", "problems",
                                              "report", "version", "windows", "worst"}));
    EXPECT_EQ(body["kind"], "manual");
    EXPECT_EQ(body["version"], "0.0.108");
    EXPECT_EQ(body["note"].get<std::string>().size(), 1000u);  // 500 two-byte characters
    ASSERT_TRUE(body["health"].is_object()) << compact(body);
    EXPECT_TRUE(body["health"]["checks"].is_array());

    struct Row {
        Json scenario;
        std::string want;
    } rows[] = {
        {{{"status", 200}, {"body", R"({"id":5})"}}, "yanıtta rapor kodu yok"},
        {{{"status", 400}, {"body", R"({"error":{"message":"kötü"}})"}}, "sunucu 400: kötü"},
        {{{"status", 503}, {"body", ""}}, "sunucu 503: ?"},
    };
    // A 200 without a usable report code is still a failure; other statuses quote the service's
    // message, or ? when the body has none. The caller gets the error and nothing is kept for a
    // retry, as the outbox check after the loop shows.
    for (const auto& r : rows) {
        m_fake->scenario("/v1/diag", r.scenario);
        auto failed = send_manual_report(m_core.state, std::nullopt);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), r.want);
    }
    EXPECT_FALSE(fs::exists(outbox()));
}

TEST_F(DiagWithFake, AutomaticReportsAndTheOutbox) {
    {
        // These two fields make a crash report due. The lock has its own block, so it is released
        // before the pass starts.
        DiagStateLock d = lock_diag_state();
        d->previous_session = "eski oturum\nAuthorization: Bearer abc.def\n";
        d->panic = "PANİK [x] a.cpp:1: kötü";
    }
    base::QuitFlag quit;
    flush_diagnostics_outbox(m_core.state, problem_report(), quit);
    auto log = m_fake->wait_requests(3);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].request_json["kind"], "crash");
    EXPECT_EQ(log[1].request_json["kind"], "problem");
    EXPECT_EQ(log[2].request_json["kind"], "daily");
    // The credential in the session text is replaced on the way out, while the name of its header
    // stays readable.
    const std::string previous = log[0].request_json["previous_session"];
    EXPECT_NE(previous.find("Authorization: <gizli>"), std::string::npos) << previous;
    EXPECT_EQ(previous.find("abc.def"), std::string::npos);
    EXPECT_TRUE(log[0].request_json["panic"].get<std::string>().starts_with("PANİK ["));
    EXPECT_EQ(log[1].request_json["problems"], Json::parse(R"(["mic_muted.muted"])"));
    // The session and panic texts belong to the crash report; the problem report of the same pass
    // must not repeat them.
    EXPECT_FALSE(log[1].request_json.contains("previous_session"));
    EXPECT_FALSE(log[1].request_json.contains("panic"));
    EXPECT_TRUE(parse_daily_marker(*platform::read_file(data() / "diag-daily")).has_value());

    // Nothing new is due: the next pass sends nothing.
    m_mono += 601'000;
    // 601,000 ms is past the spacing, so it is the remembered key, not the spacing, that keeps
    // this pass quiet.
    flush_diagnostics_outbox(m_core.state, problem_report(), quit);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_fake->requests().size(), 3u);

    // A new problem, the service failing: it waits in the outbox.
    m_fake->scenario("/v1/diag", {{"status", 503}, {"body", ""}});
    m_mono += 601'000;
    flush_diagnostics_outbox(m_core.state, problem_report("b", "x"), quit);
    ASSERT_EQ(outbox_names().size(), 1u);
    EXPECT_EQ(mode_of(outbox()), 0700u);
    const fs::path kept = outbox() / outbox_names()[0];
    EXPECT_EQ(mode_of(kept), 0600u);
    const std::string text = *platform::read_file(kept);
    EXPECT_FALSE(text.ends_with('\n'));
    EXPECT_EQ(base::parse_json(text)->at("kind"), "problem");

    // Stray entries are never read, sent or deleted.
    std::ofstream(data() / "outside.json") << R"({"secret":1})";
    // This name has the valid form, so being a link is what has to rule the entry out. notes.json
    // is the opposite case: a plain file with a foreign name.
    fs::create_symlink(data() / "outside.json", outbox() / "1-aaaaaa.json");
    std::ofstream(outbox() / "notes.json") << "{}";
    // Five older files and another failure: the five greatest names stay.
    for (int i = 0; i < 5; ++i) {
        // Together with the waiting b.x report these make six files. The c.y report that fails
        // next is the seventh, so trimming to five removes 100 and 101 and leaves 102 as the
        // oldest.
        std::ofstream(outbox() / fmt::format("{}-00000{}.json", 100 + i, i)) << "{}";
    }
    m_mono += 601'000;
    flush_diagnostics_outbox(m_core.state, problem_report("c", "y"), quit);  // tries the oldest
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto names = outbox_names();
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "102-000002.json");
    EXPECT_TRUE(fs::is_symlink(outbox() / "1-aaaaaa.json"));
    EXPECT_TRUE(fs::exists(outbox() / "notes.json"));
    EXPECT_EQ(*platform::read_file(data() / "outside.json"), R"({"secret":1})");
    for (const auto& r : m_fake->requests()) EXPECT_FALSE(r.request_json.contains("secret"));

    // Refused files are dropped with a line; a file that is not JSON without
    // one; the next file is tried in the same pass.
    std::ofstream(outbox() / "100-aaaaaa.json", std::ios::trunc) << "kein json";
    m_fake->scenario("/v1/diag", {{"status", 400}, {"body", R"({"error":{"message":"hayır"}})"}});
    // The clock has not moved since the last pass, so the outbox is worked through regardless of
    // the problem spacing. mic_muted.muted went out in the first pass, so no new document joins.
    flush_diagnostics_outbox(m_core.state, problem_report(), quit);
    EXPECT_TRUE(outbox_names().empty());
    EXPECT_NE(
        log_text().find("hata raporu sunucu tarafından reddedildi, atıldı: sunucu 400: hayır"),
        std::string::npos);
}

// The kinds of the documents the fake has received, in order.
std::vector<std::string> kinds_of(const std::vector<platform::testing::FakeRequest>& log) {
    std::vector<std::string> out;
    // A document without a kind is listed as ?, so it shows up in a comparison instead of being
    // skipped.
    for (const auto& r : log) out.push_back(r.request_json.value("kind", "?"));
    return out;
}

TEST_F(DiagWithFake, ProblemReportsAreSpacedAndEachKeyGoesOnce) {
    // A daily report made just now keeps the daily step out of the way.
    ASSERT_TRUE(
        platform::replace_file(data() / "diag-daily", fmt::format("{}", health_unix_ms() / 1000)));
    base::QuitFlag quit;
    HealthReport two = problem_report("a", "x");
    // The check list grows but `worst` and `problems` keep the helper's values; the keys expected
    // below come from the checks.
    two.checks.push_back({"b", "g", HealthLevel::Error, "y", {}, {}, {}});
    flush_diagnostics_outbox(m_core.state, problem_report("a", "x"), quit);
    ASSERT_EQ(kinds_of(m_fake->wait_requests(1)), (std::vector<std::string>{"problem"}));

    // A new key within 600 s waits; it is not marked as reported meanwhile.
    m_mono += 599'999;
    // 599,999 ms after the first report is too early; one more millisecond makes exactly 600,000,
    // which is enough. b.y must still count as new by then, or the second report would not be
    // sent.
    flush_diagnostics_outbox(m_core.state, two, quit);
    m_mono += 1;
    flush_diagnostics_outbox(m_core.state, two, quit);
    auto log = m_fake->wait_requests(2);
    ASSERT_EQ(kinds_of(log), (std::vector<std::string>{"problem", "problem"}));
    // A problem report lists all current problem keys, not just the new one that made it due, so
    // a.x is here again.
    EXPECT_EQ(log[1].request_json["problems"], Json::parse(R"(["a.x","b.y"])"));

    // Nothing new: the same keys never go again, however much later.
    m_mono += 10 * kProblemReportSpacingMs;
    flush_diagnostics_outbox(m_core.state, two, quit);

    // A refused report's key counts as reported: it is not tried again.
    m_fake->scenario("/v1/diag", {{"status", 400}, {"body", R"({"error":{"message":"hayır"}})"}});
    HealthReport three = two;
    three.checks.push_back({"c", "g", HealthLevel::Warn, "z", {}, {}, {}});
    flush_diagnostics_outbox(m_core.state, three, quit);
    ASSERT_EQ(m_fake->wait_requests(3).size(), 3u);
    m_fake->clear_scenario("/v1/diag");
    m_mono += kProblemReportSpacingMs;
    flush_diagnostics_outbox(m_core.state, three, quit);
    // One more new key: only now a fourth report, so the passes between sent nothing.
    three.checks.push_back({"d", "g", HealthLevel::Warn, "w", {}, {}, {}});
    m_mono += kProblemReportSpacingMs;
    // Had one of the quiet passes sent something, that request would have been counted among the
    // four and the key list below would differ.
    flush_diagnostics_outbox(m_core.state, three, quit);
    log = m_fake->wait_requests(4);
    ASSERT_EQ(kinds_of(log),
              (std::vector<std::string>{"problem", "problem", "problem", "problem"}));
    EXPECT_EQ(log[3].request_json["problems"], Json::parse(R"(["a.x","b.y","c.z","d.w"])"));
    EXPECT_FALSE(fs::exists(outbox())) << "a refused report is never kept";
}

TEST_F(DiagWithFake, DailyMarkerInTheFutureWaitsADayFromIt) {
    std::int64_t unix_ms = 1'800'000'000'000;
    // The Unix clock reads the local variable by reference, so each step sets the time by
    // assigning unix_ms.
    set_health_clocks(HealthClocks{[&unix_ms] { return unix_ms; }, [this] { return m_mono; }});
    const std::int64_t now_s = unix_ms / 1000;
    const fs::path marker = data() / "diag-daily";
    base::QuitFlag quit;
    // Without checks there is no problem to report, and the reset state holds no crash, so the
    // daily report is what remains.
    const HealthReport healthy;
    struct Step {
        std::int64_t at_s;
        std::size_t requests;  // the fake's count after the pass
    };
    ASSERT_TRUE(platform::replace_file(marker, fmt::format("{}", now_s + 3600)));
    // The marker stands at 1,800,003,600, so the report is due at 1,800,090,000 and one second
    // earlier sends nothing. In the first step the clock is still before the marker, which also
    // counts as not due.
    for (const Step& step :
         {Step{now_s, 0}, Step{now_s + 3600 + 86'399, 0}, Step{now_s + 3600 + 86'400, 1}}) {
        unix_ms = step.at_s * 1000;
        flush_diagnostics_outbox(m_core.state, healthy, quit);
        EXPECT_EQ(m_fake->wait_requests(step.requests, 200).size(), step.requests) << step.at_s;
    }
    EXPECT_EQ(*platform::read_file(marker), fmt::format("{}", now_s + 3600 + 86'400));

    // A marker written with a sign and blanks reads as its number.
    ASSERT_TRUE(platform::replace_file(marker, " +123 \n"));
    // The clock jumps far back here, but what counts is the distance from the marker: 86,522 is
    // too early, 86,523 is due and lifts the total from 1 to 2.
    for (const Step& step : {Step{123 + 86'399, 1}, Step{123 + 86'400, 2}}) {
        unix_ms = step.at_s * 1000;
        flush_diagnostics_outbox(m_core.state, healthy, quit);
        EXPECT_EQ(m_fake->wait_requests(step.requests, 200).size(), step.requests) << step.at_s;
    }
    EXPECT_EQ(kinds_of(m_fake->requests()), (std::vector<std::string>{"daily", "daily"}));
}

TEST_F(DiagWithFake, QuitEndsAStalledUploadAndBuildsNothingMore) {
    {
        DiagStateLock d = lock_diag_state();
        d->previous_session = "x";
    }
    m_fake->scenario("/v1/diag", {{"stall", true}});
    base::QuitFlag quit;
    // The quit has to come from another thread, because this one is held in the pass by the
    // stalled upload.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        quit.set();
    });
    const auto t0 = std::chrono::steady_clock::now();
    flush_diagnostics_outbox(m_core.state, problem_report(), quit);
    const auto took = std::chrono::steady_clock::now() - t0;
    // Joined before the fatal assertions: leaving the test with a joinable std::thread would end
    // the process.
    stopper.join();
    EXPECT_LT(took, std::chrono::seconds(3));
    // The interrupted crash report is kept for later. That it is the sole file, with no daily
    // marker written, shows that the pass stopped before the problem and daily reports.
    ASSERT_EQ(outbox_names().size(), 1u);
    EXPECT_EQ(base::parse_json(*platform::read_file(outbox() / outbox_names()[0]))->at("kind"),
              "crash");
    EXPECT_FALSE(fs::exists(data() / "diag-daily"));
}

TEST_F(DiagWithFake, AFailingServiceKeepsThePassesReportsAndRetriesTheOldestFirst) {
    {
        DiagStateLock d = lock_diag_state();
        d->previous_session = "x";
    }
    m_fake->scenario("/v1/diag", {{"status", 503}, {"body", ""}});
    base::QuitFlag quit;
    flush_diagnostics_outbox(m_core.state, problem_report(), quit);
    auto log = m_fake->wait_requests(3);
    EXPECT_EQ(kinds_of(log), (std::vector<std::string>{"crash", "problem", "daily"}));
    const auto names = outbox_names();
    ASSERT_EQ(names.size(), 3u);
    std::vector<std::string> kept;
    // The names come oldest first, so kinds read in this order show that the names follow the
    // order in which the reports were made.
    for (const auto& n : names) {
        EXPECT_EQ(mode_of(outbox() / n), 0600u) << n;
        kept.push_back(base::parse_json(*platform::read_file(outbox() / n))->at("kind"));
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"crash", "problem", "daily"})) << "oldest name first";

    // The next pass has nothing new: it tries the oldest file only, and stops there.
    m_mono += kProblemReportSpacingMs;
    flush_diagnostics_outbox(m_core.state, problem_report(), quit);
    // Keys in stored reports count as reported, so the one new request is the retry of the oldest
    // file. Its failure ends the retries, and the file keeps its name.
    log = m_fake->wait_requests(4);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3].request_json["kind"], "crash");
    EXPECT_EQ(outbox_names(), names);

    // The service back: the outbox drains in one pass, oldest first.
    m_fake->clear_scenario("/v1/diag");
    flush_diagnostics_outbox(m_core.state, problem_report(), quit);
    log = m_fake->wait_requests(7);
    ASSERT_EQ(log.size(), 7u);
    // Four requests came before the drain, so the slice starts at the fifth.
    EXPECT_EQ(kinds_of({log.begin() + 4, log.end()}),
              (std::vector<std::string>{"crash", "problem", "daily"}));
    EXPECT_TRUE(outbox_names().empty());
}

TEST_F(DiagWithFake, DiagnosticsOffSendsNothing) {
    {
        ControllerGuard c = lock_controller(m_core.state);
        c->settings.diagnostics = false;
    }
    {
        DiagStateLock d = lock_diag_state();
        d->previous_session = "x";
    }
    fs::create_directory(outbox());
    std::ofstream(outbox() / "5-abcdef.json") << R"({"kind":"problem"})";
    base::QuitFlag quit;
    flush_diagnostics_outbox(m_core.state, problem_report(), quit);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(m_fake->requests().empty());
    // While switched off, a pass uses nothing up: the session text and the waiting file are both
    // still there for a later one.
    EXPECT_TRUE(lock_diag_state()->previous_session.has_value());
    EXPECT_EQ(outbox_names(), (std::vector<std::string>{"5-abcdef.json"}));

    // Switched on later in the run: the next pass sends the crash report.
    {
        ControllerGuard c = lock_controller(m_core.state);
        c->settings.diagnostics = true;
    }
    // m_mono is unchanged, yet the problem report goes out, so the pass made while switched off
    // neither marked the key nor started the spacing.
    flush_diagnostics_outbox(m_core.state, problem_report(), quit);
    const auto log = m_fake->wait_requests(4);  // the outbox, crash, problem, daily
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].request_json["kind"], "problem");  // the outbox first
    EXPECT_EQ(log[1].request_json["kind"], "crash");
    EXPECT_TRUE(outbox_names().empty());
}

}  // namespace
}  // namespace tulmo::core
