// The problem report and the diagnostic reports of a real core on the
// virtual audio backend, with a fake tulmo-helper and the fake maker service
// on 127.0.0.1: the report's lines, "support.report" with paths,
// "support.send", the automatic reports after a crash, and a shutdown while
// an upload stalls.

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "base/json.h"
#include "platform/blake3.h"
#include "platform/registry.h"
#include "platform/testing/fake_maker.h"

#include "support/controller_core.h"
#include "support/core_process.h"
#include "support/rpc_client.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::Json;
using platform::testing::FakeMaker;
using platform::testing::FakeRequest;
using namespace std::chrono_literals;

// The fixture stores the component file's path here as the key's unnamed value, under
// LocalMachine. The doubled backslashes are C++ escapes, so the key itself has single separators.
constexpr std::string_view kComponentKey =
    "SOFTWARE\\Classes\\CLSID\\{439646CB-D9EB-478C-A981-2E3649A5CEDB}\\InprocServer32";

// Builds the device list for the virtual audio backend. Tests add "sessions" and "processes" to
// the returned object before passing it to start(), which writes it out as the backend's
// configuration file.
Json world(bool muted = false) {
    Json w{{"devices",
            {{{"id", "tmic"}, {"flow", "capture"}, {"name", "Tulmo Mikrofon"}},
             {{"id", "mic"}, {"flow", "capture"}, {"name", "USB Mikrofon"}, {"default", true}},
             {{"id", "vmic"}, {"flow", "render"}, {"name", "Tulmo Mikrofon Girişi"}},
             {{"id", "spk"}, {"flow", "render"}, {"name", "Hoparlör"}, {"default", true}}}}};
    // Index 1 is "mic", the default capture device, so the order of the list above matters: moving
    // an entry would mute another device.
    if (muted) w["devices"][1]["muted"] = true;
    return w;
}

// A final newline adds no empty element, and empty text gives an empty vector. Blank lines in the
// middle are kept, so distances between elements are true line counts.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The first line that begins with `prefix` (empty when none).
std::string line_starting(const std::string& text, std::string_view prefix) {
    for (const auto& l : lines_of(text)) {
        if (l.starts_with(prefix)) return l;
    }
    return {};
}

// Keeps the order of the log, which lets a test compare the sequence of reports. A request without
// a "kind" shows up as "?" and so fails the comparison visibly.
std::vector<std::string> kinds_of(const std::vector<FakeRequest>& log) {
    std::vector<std::string> out;
    for (const auto& r : log) out.push_back(r.request_json.value("kind", "?"));
    return out;
}

// Empty when the effective user has no passwd entry. Callers test for at least three characters
// before searching a report for the name, because an empty string would be found in every text.
std::string login() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "";
}

// The same text is expected in brackets at the end of the report's version line, so the check
// follows the machine the test runs on.
std::string kernel_release() {
    utsname u{};
    return ::uname(&u) == 0 ? u.release : "?";
}

// Equal values, numbers within a 32-bit float's precision.
bool same_values(const Json& a, const Json& b) {
    // The tolerance is absolute up to 1 and relative above it. 0.1 stored as a 32-bit float reads
    // back about 1.5e-9 off and passes; for 48000 the allowed difference is 0.048.
    if (a.is_number() && b.is_number()) {
        const double x = a.get<double>(), y = b.get<double>();
        return std::abs(x - y) <= 1e-6 * std::max(1.0, std::abs(x));
    }
    // Comes after the number case because an integer and a floating-point value have different
    // Json types, yet 1 and 1.0 must count as equal.
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_object()) {
        // The sizes are already known to be equal, so finding each key of a in b is enough to show
        // that b has no extra key.
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (!b.contains(it.key()) || !same_values(*it, b[it.key()])) return false;
        }
        return true;
    }
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same_values(a[i], b[i])) return false;
        }
        return true;
    }
    return a == b;
}

// Permission bits only, without following a symbolic link. A path that can't be read gives 0,
// which matches neither 0600 nor 0700 and so fails the comparison.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Whether a TCP connection to 127.0.0.1:`port` is established on this
// machine (the core's upload to the fake service).
bool connected_to(int port) {
    // Linux lists a connection in tcp6 when its socket is an IPv6 one, even if the peer has an
    // IPv4 address, so both tables are searched.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string slot, local, remote, state;
            f >> slot >> local >> remote >> state;
            // The remote column is "address:port" in hexadecimal: "0100007F:1F90" ends in 1F90,
            // which is port 8080. State "01" means established. Only the port is compared, not the
            // address.
            const auto colon = remote.rfind(':');
            if (colon == std::string::npos || state != "01") continue;
            if (std::stoi(remote.substr(colon + 1), nullptr, 16) == port) return true;
        }
    }
    return false;
}

// Fixture with its own core, registry folder, helper script and fake service for each test. SetUp
// only prepares files and environment; a test changes what it needs and then calls start(), since
// the environment has to be set before the process exists.
class DoctorReports : public ::testing::Test {
  public:
    void SetUp() override {
        std::string why;
        // Started first because its base address goes into the core's environment below.
        fake = FakeMaker::start(&why);
        ASSERT_TRUE(fake) << why;
        registry = core.root() / "registry";
        core.set_env("TULMO_REGISTRY_DIR", registry.string());
        core.set_env("TULMO_AUDIO_BACKEND", "virtual");
        // Ten minutes, so that no automatic pass mixes with the requests a test makes itself. The
        // tests of automatic reports set this to 0 before their second start.
        core.set_env("TULMO_TEST_HEALTH_FIRST_MS", "600000");
        core.set_env("TULMO_DIAG_FORCE", "1");
        core.set_env("TULMO_SERVER", fake->base());
        runs_file = core.root() / "helper.runs";
        // The default reply has just two members. The others appear as null in the report's helper
        // line, which the first test compares in full.
        write_helper(R"(echo '{"dll_installed":true,"clsid_registered":true}')");
        install_component();
    }
    void TearDown() override {
        // A test may already have stopped or killed the core. Otherwise it is asked to end and
        // waited for here, before the fixture's members are destroyed.
        if (core.running()) {
            (void)core.signal(SIGINT);
            (void)core.wait_exit();
        }
    }

    // A fake tulmo-helper that counts its runs, then `body`.
    void write_helper(const std::string& body) {
        const fs::path path = core.root() / "fake-helper";
        const fs::path next = core.root() / "fake-helper.new";
        // The temporary stream closes at the end of this statement, so the whole script is on disk
        // before it is made executable and renamed. Each run appends one line to the runs file,
        // which is what helper_runs() counts.
        std::ofstream(next) << "#!/bin/sh\necho x >> '" << runs_file.string() << "'\n"
                            << body << "\n";
        fs::permissions(next, fs::perms::owner_all);
        fs::rename(next, path);  // never a half-written script for a running core
        // The path is the same on each call, so a core that is already running uses the new script
        // at its next helper run without a restart.
        core.set_env("TULMO_TEST_HELPER_PROGRAM", path.string());
    }
    // No file yet means no run yet, and the loop then gives 0. Tests compare the count before and
    // after a call to show that a refused request never started the helper.
    int helper_runs() const {
        std::ifstream in(runs_file);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
    // Sets up what the core looks for: the component file, its hash in a ".blake3" file beside it,
    // and the registry value with its path. The hash is taken after the stream has closed, so it
    // covers the written bytes.
    void install_component() {
        component = core.root() / "libtulmo_mic.so";
        std::ofstream(component) << "component bytes";
        auto hash = platform::hash_file_blake3(component);
        ASSERT_TRUE(hash);
        std::ofstream(component.string() + ".blake3") << *hash << "\n";
        // Opens the same folder that the core receives as TULMO_REGISTRY_DIR, so the value written
        // here is the one the core reads.
        platform::Registry reg(registry);
        ASSERT_TRUE(reg.set(platform::RegHive::LocalMachine, kComponentKey, "",
                            platform::RegValue::sz(component.string())));
    }
    // Can be called again once the core has exited. The root folder stays the same, so logs, crash
    // traces and the install id of the earlier run are there for the next one. Returning on the
    // log line "hazır" means the core has reported itself ready before a client connects.
    void start(const Json& w) {
        const fs::path config = core.root() / "audio.json";
        std::ofstream(config) << w.dump();
        core.set_env("TULMO_AUDIO_VIRTUAL_CONFIG", config.string());
        ASSERT_TRUE(core.start());
        ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
    }
    // ASSERT_ macros need a function that returns void, and there is no client to hand back after
    // a failure, so the failure is recorded and the process aborts.
    RpcClient client() {
        auto c = RpcClient::connect(core.pipe_path());
        if (!c) {
            ADD_FAILURE() << c.error().text();
            std::abort();
        }
        return std::move(*c);
    }
    // Returns the "result" member after checking that the reply has one. A failed call or an error
    // reply is recorded as a test failure and gives a null Json, so the caller continues. Use
    // error_of() where an error is the expected outcome.
    Json result(RpcClient& c, std::string_view method, std::string_view params = "{}") {
        auto reply = c.call_json(method, params, 30'000);
        EXPECT_TRUE(reply) << method << ": " << (reply ? "" : reply.error().text());
        if (!reply) return Json();
        EXPECT_TRUE(reply->contains("result")) << method << ": " << reply->dump();
        return reply->value("result", Json());
    }
    Json error_of(RpcClient& c, std::string_view method, std::string_view params) {
        auto reply = c.call_json(method, params, 30'000);
        EXPECT_TRUE(reply) << method;
        if (!reply) return Json();
        EXPECT_TRUE(reply->contains("error")) << method << ": " << reply->dump();
        return reply->value("error", Json());
    }
    // Waits until the virtual microphone route is live.
    void wait_live(RpcClient& c) {
        // Up to 100 polls with 100 ms between them, so about ten seconds plus the time of the
        // calls.
        for (int i = 0; i < 100; ++i) {
            if (result(c, "status").value("mic", "") == "live") return;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "the route never went live";
    }
    // A run that panics on a thread and is then killed: the next start finds
    // a crash.
    void crashed_run() {
        // Must be set before start(), and is removed at the end so that the next start does not
        // panic too.
        core.set_env("TULMO_TEST_PANIC_THREAD", "tulmo-test-panic");
        start(world());
        // The kill has to wait for this file: it shows that the panic was recorded. SIGKILL then
        // leaves the core no chance to run a clean shutdown.
        ASSERT_TRUE(core.wait_for_data_file("last-panic.txt"));
        ASSERT_TRUE(core.signal(SIGKILL));
        core.wait_exit();
        core.unset_env("TULMO_TEST_PANIC_THREAD");
    }
    fs::path outbox() const { return core.data_dir() / "diag-outbox"; }
    // Accepts only names such as "1700000000-0a1b2c.json", so other files in the folder are not
    // counted. With the error code overload a folder that does not exist gives an empty list
    // instead of an exception.
    std::vector<fs::path> outbox_files() const {
        std::vector<fs::path> out;
        std::error_code ec;
        static const std::regex name("^[0-9]+-[0-9a-f]{6}\\.json$");
        for (const auto& e : fs::directory_iterator(outbox(), ec)) {
            if (std::regex_match(e.path().filename().string(), name)) out.push_back(e.path());
        }
        // Directory order is unspecified; sorting by path makes the result repeatable.
        std::sort(out.begin(), out.end());
        return out;
    }

    std::unique_ptr<FakeMaker> fake;
    // Declared after the fake service, so it is destroyed before it: members go in reverse order,
    // and the service outlives the core that talks to it.
    CoreProcess core;
    fs::path registry;
    fs::path component;
    fs::path runs_file;
};

TEST_F(DoctorReports, ProblemReportOfTheVirtualWorld) {
    const fs::path os_release = core.root() / "os-release";
    // On disk the value is "A \"b\"" with escaped quotes. The version line must show it unescaped
    // as A "b", which covers the unquoting as well as the lookup.
    std::ofstream(os_release) << "NAME=x\nPRETTY_NAME=\"A \\\"b\\\"\"\n";
    core.set_env("TULMO_TEST_OS_RELEASE", os_release.string());
    Json w = world();
    // The application records from "mic" and not from the virtual microphone. This is what
    // produces the "wrong_device" verdict and the single device line with a user below.
    w["sessions"] = Json::array({{{"device", "mic"}, {"pid", 4242}, {"exe", "Discord.exe"}}});
    w["processes"] = Json::array({{{"pid", 4242}, {"ppid", 1}, {"exe", "Discord.exe"}}});
    start(w);
    RpcClient c = client();
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        paths.push_back(
            make_tone(core.root() / fmt::format("ses{}.wav", i), 0.2, 300 + 100 * i).string());
    }
    EXPECT_EQ(result(c, "sounds.import", Json{{"paths", paths}}.dump())["added"].size(), 3u);
    result(c, "categories.create", R"({"name":"Komik","parent_id":null})");
    // The microphone line is compared in full and contains "durum live", so the report must not be
    // taken before the route is up.
    wait_live(c);
    const std::time_t before = std::time(nullptr);
    const std::string text = result(c, "support.report")["text"].get<std::string>();
    const std::time_t after = std::time(nullptr);

    // The time stamp on the UTC+3 clock, within the call's minute.
    const auto lines = lines_of(text);
    ASSERT_FALSE(lines.empty());
    bool stamp_ok = false;
    // Steps of 30 seconds hit each minute between the two times at least once, with a minute to
    // spare on both sides. Adding three hours and formatting with gmtime_r keeps the machine's own
    // time zone out of it: 23:59 UTC becomes 02:59 of the next day.
    for (std::time_t t = before - 60; t <= after + 60 && !stamp_ok; t += 30) {
        const std::time_t tsi = t + 3 * 3600;
        std::tm tm{};
        ::gmtime_r(&tsi, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
        stamp_ok = lines[0] == fmt::format("Tulmo sorun raporu — {} (TSİ)", buf);
    }
    EXPECT_TRUE(stamp_ok) << lines[0];
    EXPECT_EQ(line_starting(text, "Sürüm: "),
              fmt::format("Sürüm: 0.0.108 · Linux A \"b\" (derleme {})", kernel_release()));
    EXPECT_EQ(line_starting(text, "Mikrofon: "),
              "Mikrofon: kip apo, durum live, bileşen kayıtlı true, dosya eksik false, kayıt "
              "seviyesi None");
    EXPECT_EQ(line_starting(text, "Hoparlör: "),
              "Hoparlör: Some(\"Hoparlör\") · kulaklık mikrofonu açık: None");
    EXPECT_EQ(line_starting(text, "Kütüphane: "), "Kütüphane: 3 ses, 1 kategori");
    const std::string helper = line_starting(text, "Kurulum aracı: ");
    EXPECT_EQ(helper,
              "Kurulum aracı: sürüm null · kurulu cihaz null · DLL true · COM true · korumalı ses "
              "kapalı null · onay null · yuva null · onarım null (son null) · sorunlar null");

    // The verdict with "kind" first, and the device lines with their users.
    const std::string verdict = line_starting(text, "Teşhis: ");
    // Only the start and the end of the verdict are fixed. The comparison is on text and not on
    // parsed JSON, because the order of the members is part of what is checked.
    ASSERT_TRUE(verdict.starts_with(R"(Teşhis: {"kind":"wrong_device","device":)")) << verdict;
    EXPECT_TRUE(verdict.ends_with(R"(,"apps":["Discord.exe"],"installed_name":"Tulmo Mikrofon"})"))
        << verdict;
    int used = 0, unused = 0;
    for (const auto& l : lines) {
        // A bool adds 0 or 1. The name "Tulmo Mikrofon Girişi" also contains "Tulmo Mikrofon", so
        // more than one unused line can match, hence the lower bound for that count and the exact
        // one for the used device.
        used += l.find("USB Mikrofon") != std::string::npos &&
                l.ends_with(R"(kullanan ["Discord.exe"])");
        unused += l.find("Tulmo Mikrofon") != std::string::npos && l.ends_with("kullanan []");
    }
    EXPECT_EQ(used, 1) << text;
    EXPECT_GE(unused, 1) << text;

    // The settings' compact text, and the log's last lines indented.
    const std::string settings = line_starting(text, "Ayarlar: ");
    const auto stored = base::parse_json(settings.substr(std::string_view("Ayarlar: ").size()));
    ASSERT_TRUE(stored) << settings;
    // The report writes each 32-bit setting in its shortest form, the pipe
    // as a double: the same values.
    EXPECT_TRUE(same_values(*stored, result(c, "settings.get"))) << settings;
    const auto log_at = std::find(lines.begin(), lines.end(), "Son günlük:");
    ASSERT_NE(log_at, lines.end()) << text;
    // The subtraction leaves out the heading itself: with the heading at index 20 of 171 lines,
    // 150 log lines follow, the most that is allowed.
    const auto tail = std::distance(log_at, lines.end()) - 1;
    EXPECT_GT(tail, 0);
    EXPECT_LE(tail, 150);
    for (auto it = log_at + 1; it != lines.end(); ++it) {
        EXPECT_TRUE(it->starts_with("  ")) << *it;
        EXPECT_EQ(it->find("tulmo-test"), std::string::npos) << *it;
    }
    if (login().size() >= 3) {
        EXPECT_EQ(text.find(login()), std::string::npos) << "the login name is redacted";
    }

    // The component file gone: the line says so.
    fs::remove(component);
    // The same core is asked again without a restart, so the state of the file has to be looked up
    // for each report and not remembered from startup.
    const std::string gone = result(c, "support.report")["text"].get<std::string>();
    EXPECT_NE(line_starting(gone, "Mikrofon: ").find("bileşen kayıtlı false, dosya eksik true"),
              std::string::npos)
        << line_starting(gone, "Mikrofon: ");
}

TEST_F(DoctorReports, ReportPathsAndHelperRuns) {
    start(world());
    RpcClient c = client();
    // -32602 is JSON-RPC's code for invalid params. Below, 3 marks a path that is refused and 5 an
    // operation that was tried and failed.
    EXPECT_EQ(error_of(c, "support.report", "null")["code"], -32602);
    for (const char* refused : {"", "rel/x.txt", "//srv/x.txt"}) {
        const int runs = helper_runs();
        const Json e = error_of(c, "support.report", Json{{"path", refused}}.dump());
        EXPECT_EQ(e["code"], 3) << refused;
        EXPECT_EQ(helper_runs(), runs) << "a refused path runs nothing: " << refused;
    }
    const fs::path file = core.root() / "rapor.txt";
    const Json written = result(c, "support.report", Json{{"path", file.string()}}.dump());
    EXPECT_EQ(platform::testing::read_whole(file), written["text"].get<std::string>());
    // The path is absolute and passes the check, but its parent folder does not exist, so the
    // failure comes from writing and has code 5 instead of 3.
    const Json missing = error_of(c, "support.report",
                                  Json{{"path", (core.root() / "yok" / "r.txt").string()}}.dump());
    EXPECT_EQ(missing["code"], 5);
    EXPECT_TRUE(missing["message"].get<std::string>().starts_with("rapor yazılamadı: "))
        << missing.dump();

    // A helper whose reply holds no JSON object, and one with its members.
    write_helper("echo 5");
    std::string text = result(c, "support.report")["text"].get<std::string>();
    EXPECT_EQ(line_starting(text, "Kurulum aracı: "), "Kurulum aracı: çalıştırılamadı");
    // The object is found behind the leading word. Its values are printed as JSON text, so the
    // version keeps its quotes and the quote inside "problems" stays escaped; absent members still
    // read null.
    write_helper(
        R"(echo 'önce {"version":"1.2","slots":[1,2],"problems":["a\"b"],"repair_count":3}')");
    text = result(c, "support.report")["text"].get<std::string>();
    EXPECT_EQ(
        line_starting(text, "Kurulum aracı: "),
        R"(Kurulum aracı: sürüm "1.2" · kurulu cihaz null · DLL null · COM null · korumalı )"
        R"(ses kapalı null · onay null · yuva [1,2] · onarım 3 (son null) · sorunlar ["a\"b"])");
}

TEST_F(DoctorReports, ManualReportOverThePipe) {
    const fs::path overrides = core.root() / "overrides.json";
    // Against the 20 000 ms delay used at the end of the test, 700 ms lets the silent service be
    // given up on quickly.
    std::ofstream(overrides) << R"({"timeouts_ms": {"receive": 700}})";
    core.set_env("TULMO_TEST_OVERRIDES", overrides.string());
    start(world());
    RpcClient c = client();
    wait_live(c);
    std::string note;
    // Each letter takes two bytes in UTF-8, so the note has 600 characters in 1200 bytes. The
    // service must get 1000 bytes, which shows that the limit counts characters and does not split
    // one.
    for (int i = 0; i < 600; ++i) note += "ğ";
    const Json sent = result(c, "support.send", Json{{"note", note}}.dump());
    EXPECT_EQ(sent, (Json{{"id", "R-1"}}));
    EXPECT_TRUE(core.wait_for_log_line("^hata raporu gönderildi \\(manual, kod R-1\\)$"));
    auto log = fake->wait_requests(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].request_line, "POST /v1/diag HTTP/1.1");
    std::vector<std::string> names;
    for (const auto& [k, v] : log[0].headers) names.push_back(k);
    std::sort(names.begin(), names.end());
    // The whole list is compared after sorting, so any additional header sent by the core fails
    // here, not just a lost one.
    EXPECT_EQ(names,
              (std::vector<std::string>{"Content-Length", "Content-Type", "Host", "User-Agent"}));
    EXPECT_EQ(log[0].header("User-Agent"), "Tulmo/0.0.108");
    EXPECT_EQ(log[0].header("Content-Type"), "application/json");
    const Json& body = log[0].request_json;
    std::vector<std::string> keys;
    for (const auto& [k, v] : body.items()) keys.push_back(k);
    // This is the exact set of members for a manual report. It has "note" but no "panic" or
    // "previous_session", which belong to the crash report.
    EXPECT_EQ(keys, (std::vector<std::string>{"health", "install", "kind", "note", "problems",
                                              "report", "version", "windows", "worst"}));
    EXPECT_EQ(body["note"].get<std::string>().size(), 1000u);  // 500 two-byte characters

    // The same checks as a pass of the same world.
    const Json pass = result(c, "health.check");
    // Reduces a report to its (id, variant) pairs in order. Other members of a check are left out,
    // since the two passes run at different moments.
    auto ids = [](const Json& report) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& ch : report["checks"]) out.emplace_back(ch["id"], ch["variant"]);
        return out;
    };
    EXPECT_EQ(ids(body["health"]), ids(pass)) << body["health"].dump();
    const std::string install = body["install"];
    // The id in the body is the one kept in the data folder, and the second send below must carry
    // it again.
    EXPECT_EQ(core.read_data_file("install-id"), install);
    EXPECT_EQ(mode_of(core.data_file("install-id")), 0600u);

    // An empty note stays; a failing service is reported and nothing is kept.
    result(c, "support.send", R"({"note":""})");
    log = fake->wait_requests(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].request_json["note"], "");
    EXPECT_EQ(log[1].request_json["install"], install);
    result(c, "support.send", "{}");
    log = fake->wait_requests(3);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_FALSE(log[2].request_json.contains("note")) << "no note, no member";
    // With an empty body there is no reason to quote, and the error message ends in "?" after the
    // status.
    fake->scenario("/v1/diag", {{"status", 503}, {"body", ""}});
    const Json failed = error_of(c, "support.send", "{}");
    EXPECT_EQ(failed["code"], 5);
    EXPECT_EQ(failed["message"], "sunucu 503: ?");
    // A service that never answers: the shortened receive limit ends it.
    fake->scenario("/v1/diag", {{"delay_ms", 20'000}, {"body", R"({"id":"R-9"})"}});
    const Json silent = error_of(c, "support.send", "{}");
    EXPECT_EQ(silent["code"], 5);
    EXPECT_TRUE(silent["message"].get<std::string>().starts_with("sunucu yanıt vermedi: "))
        << silent.dump();
    EXPECT_FALSE(fs::exists(outbox()));
}

TEST_F(DoctorReports, ManualReportRefusedInADevelopmentRunOrWithoutAService) {
    core.unset_env("TULMO_DIAG_FORCE");
    start(world());
    {
        // The block closes this client before the core is stopped, and the second run gets a
        // connection of its own.
        RpcClient c = client();
        const int runs = helper_runs();
        const Json e = error_of(c, "support.send", "{}");
        EXPECT_EQ(e["code"], 5);
        EXPECT_EQ(e["message"], "geliştirme derlemesinde rapor gönderilmez");
        EXPECT_EQ(helper_runs(), runs);
    }
    ASSERT_TRUE(core.signal(SIGINT));
    core.wait_exit();
    core.set_env("TULMO_DIAG_FORCE", "1");
    // The development check is now passed, so the refusal has to come from the absent server
    // address. The fake service is still running, and its empty log covers both runs.
    core.unset_env("TULMO_SERVER");
    start(world());
    RpcClient c = client();
    const Json e = error_of(c, "support.send", "{}");
    EXPECT_EQ(e["code"], 5);
    EXPECT_EQ(e["message"], "üreticinin web hizmeti bu derlemede yapılandırılmamış");
    EXPECT_TRUE(fake->requests().empty());
}

TEST_F(DoctorReports, CrashProblemAndDailyAfterACrash) {
#ifndef TULMO_TEST_HOOKS
    GTEST_SKIP() << "needs TULMO_TEST_HOOKS";
#endif
    crashed_run();
    const std::string user = login();
    {
        // Appended between the two runs, so the next start treats these lines as the previous
        // session. Each one tests a different redaction: a bearer token, a path with a space under
        // the home folder, and a sound name with an apostrophe. The block closes the file before
        // the core opens it.
        std::ofstream log(core.data_file("core.log"), std::ios::app);
        log << "12:00:00 Authorization: Bearer abc.def\n"
            << "12:00:01 /home/" << user << "/x/gizli ses.wav okunamadı\n"
            << "12:00:02 çalınamadı: #4 \"Ayşe'nin sesi\"\n";
    }
    // The first pass comes at once and the following ones every 300 ms, so the repeat check at the
    // end does not take long.
    core.set_env("TULMO_TEST_HEALTH_FIRST_MS", "0");
    core.set_env("TULMO_TEST_HEALTH_EVERY_MS", "300");
    start(world(/*muted=*/true));
    auto log = fake->wait_requests(3, 20'000);
    ASSERT_EQ(kinds_of(log), (std::vector<std::string>{"crash", "problem", "daily"}));

    const Json& crash = log[0].request_json;
    const std::string previous = crash["previous_session"];
    // The replacements keep what helps a diagnosis: the header's name, the file's extension and
    // the sound's number remain, while the values around them are gone.
    EXPECT_NE(previous.find("Authorization: <gizli>"), std::string::npos) << previous;
    EXPECT_NE(previous.find("<dosya>.wav okunamadı"), std::string::npos) << previous;
    EXPECT_NE(previous.find("#4 \"<ses>\""), std::string::npos) << previous;
    EXPECT_TRUE(crash["panic"].get<std::string>().starts_with("PANİK [")) << crash["panic"];
    const Json& problem = log[1].request_json;
    // The first pass may come before the speaker has opened: the muted
    // microphone is among the problems, which are those of its own checks.
    Json own = Json::array();
    for (const auto& ch : problem["health"]["checks"]) {
        if (ch["level"] == "warn" || ch["level"] == "error") {
            // Joined as "id.variant", so a muted microphone gives "mic_muted.muted". The list is
            // built in the order of the checks, and the comparison below depends on that order
            // too.
            own.push_back(fmt::format("{}.{}", ch["id"].get<std::string>(),
                                      ch["variant"].get<std::string>()));
        }
    }
    EXPECT_EQ(problem["problems"], own);
    EXPECT_NE(std::find(own.begin(), own.end(), "mic_muted.muted"), own.end()) << own.dump();
    EXPECT_FALSE(problem.contains("previous_session"));
    EXPECT_FALSE(problem.contains("panic"));
    for (const auto& r : log) {
        for (const char* member : {"health", "report", "previous_session", "panic", "note"}) {
            if (!r.request_json.contains(member)) continue;
            const std::string text = r.request_json[member].dump();
            EXPECT_EQ(text.find("abc.def"), std::string::npos) << member;
            if (user.size() >= 3) {
                EXPECT_EQ(text.find(user), std::string::npos) << member;
            }
        }
    }
    ASSERT_TRUE(core.wait_for_data_file("diag-daily"));
    const auto now_s = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // The file holds seconds since the epoch as text. The wait above makes sure it exists before
    // it is dereferenced here.
    EXPECT_LE(std::abs(std::stoll(*core.read_data_file("diag-daily")) - now_s), 30);

    // Later passes have nothing new to send. The monitor writes "alive" on
    // every pass: two rewrites mean two more passes.
    for (int pass = 0; pass < 2; ++pass) {
        const auto seen = fs::last_write_time(core.data_file("alive"));
        for (int i = 0; i < 200 && fs::last_write_time(core.data_file("alive")) == seen; ++i)
            std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(fake->requests().size(), 3u);
}

TEST_F(DoctorReports, ShutdownWhileTheCrashReportStalls) {
#ifndef TULMO_TEST_HOOKS
    GTEST_SKIP() << "needs TULMO_TEST_HOOKS";
#endif
    crashed_run();
    fake->scenario("/v1/diag", {{"stall", true}});
    core.set_env("TULMO_TEST_HEALTH_FIRST_MS", "0");
    start(world(/*muted=*/true));
    bool uploading = false;
    // Watches the kernel's connection table, because a stalled exchange may never appear as a
    // finished request. Gives up after about ten seconds.
    for (int i = 0; i < 200 && !(uploading = connected_to(fake->port())); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(uploading) << "the crash report never reached the service";
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(core.signal(SIGTERM));
    // The wait is much longer than the 1500 ms allowed below, so a slow shutdown is reported by
    // the time check and not as a core that never exited.
    ASSERT_TRUE(core.wait_exit(10'000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);

    // The crash report waits in the outbox; nothing was built after it.
    const auto files = outbox_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(mode_of(outbox()), 0700u);
    EXPECT_EQ(mode_of(files[0]), 0600u);
    const std::string kept = platform::testing::read_whole(files[0]);
    EXPECT_FALSE(kept.ends_with('\n'));
    EXPECT_EQ(Json::parse(kept)["kind"], "crash");
    // The daily report comes after the crash report, so its marker must not exist if the shutdown
    // really ended the sequence there.
    EXPECT_FALSE(core.data_file_exists("diag-daily"));
    // Holds for an empty log as well: the stalled request may or may not have been recorded, but
    // nothing other than the crash report may have arrived.
    for (const auto& r : fake->wait_requests(1))
        EXPECT_EQ(r.request_json.value("kind", "?"), "crash");
    EXPECT_LE(fake->requests().size(), 1u);
}

TEST_F(DoctorReports, WithoutAServiceTheReportsWaitInTheOutbox) {
#ifndef TULMO_TEST_HOOKS
    GTEST_SKIP() << "needs TULMO_TEST_HOOKS";
#endif
    // Removed before both runs, so neither the crashing core nor the next one has an address to
    // send to.
    core.unset_env("TULMO_SERVER");
    crashed_run();
    core.set_env("TULMO_TEST_HEALTH_FIRST_MS", "0");
    start(world(/*muted=*/true));
    ASSERT_TRUE(core.wait_for_data_file("diag-daily"));
    std::vector<std::string> kinds;
    for (int i = 0; i < 200 && kinds.size() < 3; ++i) {
        // The folder is read afresh in each round, so the earlier result is dropped first;
        // otherwise the same file would be counted twice.
        kinds.clear();
        for (const auto& f : outbox_files()) {
            // Parsing without exceptions: content that is not valid JSON gives a discarded value,
            // which is not an object and is listed as "?".
            const Json doc = Json::parse(platform::testing::read_whole(f), nullptr, false);
            kinds.push_back(doc.is_object() ? doc.value("kind", "?") : "?");
        }
        std::this_thread::sleep_for(50ms);
    }
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"crash", "daily", "problem"}));
    // With no service configured, the log must mention neither a sent report nor a failed one.
    for (const auto& l : core.stderr_lines())
        EXPECT_EQ(CoreProcess::text_of(l).find("hata raporu"), std::string::npos) << l;
}

}  // namespace
}  // namespace tulmo::e2e
