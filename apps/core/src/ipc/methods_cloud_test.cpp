/*
 * Drives the cloud and pack methods end to end: JSON params go through dispatch_method into a
 * TestCore, whose cloud calls reach a local FakeMaker instead of the real service. The service
 * address travels in TULMO_SERVER, which the fixture sets before a test starts and clears
 * afterwards. Tests judge a call by its outcome, by the rows it leaves in the library and by the
 * requests the fake logged. That log grows over a whole test, so indices and totals count from the
 * test's start. The controller's cloud session is shared state too and is swapped under the
 * controller lock.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/log.h"
#include "engine/export.h"
#include "platform/testing/fake_maker.h"

#include "cloud/auth.h"
#include "cloud/session.h"
#include "controller/controller.h"
#include "controller/library_ops.h"
#include "controller/testing/controller_testing.h"
#include "ipc/dispatch.h"
#include "store/categories.h"
#include "store/packs.h"
#include "store/sound_store.h"
#include "store/sounds.h"
#include "store/transcripts.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using platform::testing::FakeMaker;
using platform::testing::FakeRequest;

// SetUp gives this token both to the fake's user and to the saved session, so requests count as
// that user's. As the owner in add_sound it makes a record the user's own.
constexpr std::string_view kToken = "tok-1";
// Twelve characters, as cloud ids need here: "short" is refused as a sound id. The JSON literals
// below spell the value out, so changing it here means changing them too.
constexpr std::string_view kSoundId = "abcdefghijkl";

// Reads the whole file unchanged; a file that cannot be opened gives an empty string.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A stereo 48 kHz WAV of a sine, as bytes.
std::string wav_bytes(const fs::path& dir, double seconds, double freq) {
    // The file name is fixed, so calls on one folder must not overlap. The file is removed once
    // read, which leaves the folder as it was.
    const fs::path p = dir / "tone.wav";
    testing::write_sine_wav(p, seconds, freq);
    std::string out = read_bytes(p);
    fs::remove(p);
    return out;
}

// A library file with its store folder, so that an import finds content the
// library already holds.
struct LibraryDir {
    // mkdtemp writes the real name over the X characters, so the template has to be a writable
    // array and not a literal.
    LibraryDir() {
        char tmpl[] = "/tmp/tulmo-cloud-lib-XXXXXX";
        EXPECT_TRUE(::mkdtemp(tmpl));
        path = tmpl;
    }
    ~LibraryDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Gives the Library to the caller, or nullopt after a recorded failure. The streamed error
    // text is evaluated only when the check fails, so error() is not read on a library that
    // opened.
    std::optional<Library> open() const {
        auto lib = open_library(path / "library.db");
        EXPECT_TRUE(lib) << lib.error().text();
        if (!lib) return std::nullopt;
        return std::move(*lib);
    }
    fs::path path;
};

// Gives a test a signed-in core: a library on disk, a running fake service and a session for the
// user "ada". The session object is held both here and by the controller, so a test can look into
// it or put it back after replacing it.
class CloudMethods : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT here makes gtest skip the test body but still run TearDown, which
        // therefore copes with a fake that never started.
        ASSERT_TRUE(core.state);
        // Time moves only as far as a test pushes it with core.advance, which the preview test
        // relies on.
        core.use_fake_clock();
        base::reset_log_handle();
        std::string why;
        fake = FakeMaker::start(&why);
        ASSERT_TRUE(fake) << why;
        ::setenv("TULMO_SERVER", fake->base().c_str(), 1);
        fake->add_user(std::string(kToken), {{"id", "u1"}, {"name", "Ada"}, {"username", "ada"}});
        // The null second argument leaves out the user-state callback. The session is built from
        // values in memory, so a test that needs cloud.json on disk has to save it first.
        session = std::make_shared<cloud::CloudSession>(
            core.dirs.data(), nullptr,
            cloud::CloudSaved{std::string(kToken), INT64_MAX,
                              CloudUser{"u1", "Ada", "ada", std::nullopt}});
        // The guard holds the controller lock until the end of SetUp, as cloud may only be
        // exchanged under it.
        ControllerGuard c = lock_controller(core.state);
        c->cloud = session;
    }
    // The environment variable and the server session value belong to the process and not to the
    // fixture, so they are cleared here; otherwise the next test would inherit them.
    void TearDown() override {
        fake.reset();
        ::unsetenv("TULMO_SERVER");
        (void)cloud::set_server_session(std::nullopt);
        base::reset_log_handle();
    }

    // Parses params and sends them through the same dispatcher for any method. The text must be
    // valid JSON, since the parsed value is read even after the check has failed; "null" is valid
    // and gives a JSON null.
    MethodOutcome call(std::string_view method, const char* params) {
        auto parsed = base::parse_json(params);
        EXPECT_TRUE(parsed) << params;
        return dispatch_method(core.state, method, std::move(*parsed));
    }
    // For calls that must succeed. A failure is recorded and a JSON null returned so that the test
    // goes on; comparing the result with base::Json() is still sound because the failure has
    // already been noted.
    base::Json ok(std::string_view method, const char* params) {
        auto out = call(method, params);
        EXPECT_TRUE(out) << method << " " << params << ": " << (out ? "" : out.error().message);
        return out ? *out : base::Json();
    }
    // Compares code and message exactly, and the data object only when one is passed. ASSERT
    // leaves just this helper, so the calling test continues after a failure.
    static void expect_error(const MethodOutcome& out, std::int64_t code, std::string_view message,
                             const char* data = nullptr) {
        ASSERT_FALSE(out) << out->dump();
        EXPECT_EQ(out.error().code, code);
        EXPECT_EQ(out.error().message, message);
        if (data) {
            ASSERT_TRUE(out.error().data);
            EXPECT_EQ(*out.error().data, *base::parse_json(data));
        }
    }
    // Replaces the session instead of logging out. The fixture's own session keeps its user, so a
    // test can sign in again by putting it back.
    void sign_out() {
        ControllerGuard c = lock_controller(core.state);
        c->cloud = std::make_shared<cloud::CloudSession>(core.dirs.data(), nullptr, std::nullopt);
    }
    // The log is written when an answer ends, which may be just after the
    // client returned: read it once it stops growing.
    std::vector<FakeRequest> settled() const {
        // Returns after the first 30 ms in which the log did not grow, so a quiet log costs one
        // wait. The 100 rounds cap the wait at about 3 seconds.
        auto log = fake->requests();
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            auto again = fake->requests();
            if (again.size() == log.size()) break;
            log = std::move(again);
        }
        return log;
    }
    std::vector<FakeRequest> cloud_requests() const {
        std::vector<FakeRequest> out;
        for (auto& r : settled()) {
            // The trailing slash matters: sign-in traffic under /v1/auth/ is left out.
            if (r.path.starts_with("/v1/cloud/")) out.push_back(r);
        }
        return out;
    }

    // Must stay above core: core's initializer opens the library in this folder, and members are
    // destroyed in reverse order, so the core is gone before the folder is deleted.
    LibraryDir library_dir;
    testing::TestCore core{library_dir.open()};
    std::unique_ptr<FakeMaker> fake;
    std::shared_ptr<cloud::CloudSession> session;
};

TEST_F(CloudMethods, SignInRowsAnswerThroughTheSession) {
    const auto login = ok("cloud.login", "null");
    ASSERT_TRUE(login.is_object());
    EXPECT_TRUE(login.at("url").get<std::string>().starts_with("https://discord.com/"));
    // The same object sits in the controller, so the method's effect on it shows here directly.
    EXPECT_TRUE(session->login_pending);
    EXPECT_EQ(ok("cloud.login_cancel", "null"), base::Json());
    EXPECT_FALSE(session->login_pending);
    EXPECT_EQ(ok("cloud.logout", "null"), base::Json());
    // Logout empties the saved state but leaves the session object in place, so the next call
    // meets a signed-out session (code 7) and not an absent one (code 3).
    EXPECT_FALSE(session->saved());
    expect_error(call("cloud.call", R"({"method":"GET","path":"/v1/cloud/me"})"), 7,
                 "Discord ile giriş yapman gerekiyor");
    ::unsetenv("TULMO_SERVER");
    expect_error(call("cloud.login", "null"), 7,
                 "üreticinin web hizmeti bu derlemede yapılandırılmamış",
                 R"({"code":"not_configured","status":0})");
}

// Pins the order of the checks. With a session that has no user, an unknown name or bad params
// still give their own errors and not a sign-in error. With no session at all, even an unknown
// name answers "bulut kapalı", so that check comes before the name lookup.
TEST_F(CloudMethods, TheFrameAnswersWithoutSessionAndForUnknownNames) {
    sign_out();
    expect_error(call("cloud.frobnicate", "{}"), -32601, "bilinmeyen yöntem: cloud.frobnicate");
    // Params may be an array in field order or an object; an empty array fails on its length,
    // before any field is looked at.
    expect_error(call("cloud.add", "[]"), -32602,
                 "geçersiz parametre: invalid length 0, expected struct P with 2 elements");
    expect_error(call("cloud.add", R"({"category_id":3})"), -32602,
                 "geçersiz parametre: missing field `remote_id`");
    // Method names are matched by case.
    expect_error(call("cloud.Login", "{}"), -32601, "bilinmeyen yöntem: cloud.Login");
    EXPECT_EQ(ok("cloud.status", "null"),
              *base::parse_json(R"({"login_error":null,"login_pending":false,"user":null})"));
    // The result tests true when a user is signed in and holds the error otherwise, so
    // EXPECT_FALSE means that login is required.
    EXPECT_FALSE(discord_login_required_error(core.state));

    {
        ControllerGuard c = lock_controller(core.state);
        c->cloud = nullptr;
    }
    expect_error(call("cloud.status", "{}"), 3, "bulut kapalı");
    expect_error(call("cloud.frobnicate", "{}"), 3, "bulut kapalı");
    expect_error(call("packs.list", "{}"), 3, "bulut kapalı");
    auto guard = discord_login_required_error(core.state);
    ASSERT_FALSE(guard);
    EXPECT_EQ(guard.error().code, 8);
    EXPECT_EQ(guard.error().message, "Bu özellik için Discord ile giriş yapman gerekiyor");
    // None of the refusals above reached the service.
    EXPECT_TRUE(cloud_requests().empty());

    {
        ControllerGuard c = lock_controller(core.state);
        // The session from SetUp was never logged out, only replaced, so putting it back restores
        // the user without a new login.
        c->cloud = session;
    }
    EXPECT_TRUE(discord_login_required_error(core.state));
    EXPECT_EQ(ok("cloud.status", "{}")["user"]["username"], "ada");
}

TEST_F(CloudMethods, CallPassesRequestsThroughAndRefusesWithoutSending) {
    auto echo = ok("cloud.call", R"({"method":"GET","path":"/v1/cloud/market?page=2&q=a%20b"})");
    // The query arrives as it was written: %20 is neither decoded nor encoded a second time.
    EXPECT_EQ(echo["target"], "/v1/cloud/market?page=2&q=a%20b");
    EXPECT_EQ(echo["method"], "GET");
    auto log = fake->wait_requests(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header("Authorization"), "Bearer tok-1");
    // Absent until test.cloud_session sets a value further down.
    EXPECT_FALSE(log[0].header("X-Tulmo-Session"));
    EXPECT_FALSE(log[0].header("Content-Type"));

    echo = ok("cloud.call", R"(["POST","/v1/cloud/x",{"b":[1, 2],"a":"ş"}])");
    EXPECT_EQ(echo["body"], *base::parse_json(R"({"a":"ş","b":[1,2]})"));
    log = fake->wait_requests(2);
    EXPECT_EQ(log[1].header("Content-Type"), "application/json");
    // The body is written out again without spaces: the params text has 21 bytes because of the
    // space in [1, 2], the sent form 20, with "ş" taking two bytes in UTF-8.
    EXPECT_EQ(log[1].request_body_length, std::string(R"({"a":"ş","b":[1,2]})").size());
    // An explicit null body counts as no body: no Content-Type and length 0.
    ok("cloud.call", R"({"method":"PATCH","path":"/v1/cloud/x","body":null})");
    log = fake->wait_requests(3);
    EXPECT_FALSE(log[2].header("Content-Type"));
    EXPECT_EQ(log[2].request_body_length, 0u);
    // An encoded slash is allowed in the query, while the list below shows it refused in the path.
    ok("cloud.call", R"({"method":"GET","path":"/v1/cloud/users?q=AC%2FDC"})");

    // Methods are matched by case as well, so "get" is refused before anything is sent.
    expect_error(call("cloud.call", R"({"method":"get","path":"/v1/cloud/x"})"), 7,
                 "desteklenmeyen yöntem", R"({"code":"network","status":0})");
    // One path for each way out of the prefix or out of plain form: no trailing slash, another
    // prefix, a dot segment, an empty segment, a space, a non-ASCII letter, a fragment, and
    // encoded dots or slashes, which a server might decode after the check.
    for (const char* path : {"/v1/cloud", "/v1/auth/poll", "/v1/cloud/a/../b", "/v1/cloud//x",
                             "/v1/cloud/a b", "/v1/cloud/ş", "/v1/cloud/a#b",
                             "/v1/cloud/%2e%2e/auth", "/v1/cloud/a%2Fb", "/v1/cloud/%2E"}) {
        base::Json params = {{"method", "GET"}, {"path", path}};
        expect_error(dispatch_method(core.state, "cloud.call", std::move(params)), 7,
                     std::string("izin verilmeyen yol: ") + path);
    }
    // The GET, POST, PATCH and second GET make four; the eleven refused calls added none.
    EXPECT_EQ(fake->wait_requests(4).size(), 4u);

    // The session value goes on the line after the token; one that could end
    // a line is refused by the hook.
    ASSERT_TRUE(ok("test.cloud_session", R"({"value":"v"})").is_null());
    // The refusal also leaves the earlier value "v" in place, as the header check below shows.
    expect_error(call("test.cloud_session", R"({"value":"a\r\nb"})"), -32602,
                 "oturum değeri tek satır olmalı");
    ok("cloud.call", R"({"method":"DELETE","path":"/v1/cloud/x"})");
    log = fake->wait_requests(5);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[4].header("X-Tulmo-Session"), "v");
    // Both start at 0, so a missing session header cannot pass: 0 is never auth_at + 1.
    std::size_t auth_at = 0, session_at = 0;
    for (std::size_t i = 0; i < log[4].headers.size(); ++i) {
        if (log[4].headers[i].first == "Authorization") auth_at = i;
        if (log[4].headers[i].first == "X-Tulmo-Session") session_at = i;
    }
    EXPECT_EQ(session_at, auth_at + 1);

    ::unsetenv("TULMO_SERVER");
    expect_error(call("cloud.call", R"({"method":"GET","path":"/v1/cloud/x"})"), 7,
                 "üreticinin web hizmeti bu derlemede yapılandırılmamış",
                 R"({"code":"not_configured","status":0})");
    ::setenv("TULMO_SERVER", fake->base().c_str(), 1);
    sign_out();
    // The 401 in this data is set locally; the unchanged total of five shows that no request was
    // made.
    expect_error(call("cloud.call", R"({"method":"GET","path":"/v1/cloud/x"})"), 7,
                 "Discord ile giriş yapman gerekiyor", R"({"code":"signed_out","status":401})");
    EXPECT_EQ(settled().size(), 5u);
}

// Scripts one reply after another on the same path and checks how it is turned into a result or a
// code 7 error.
TEST_F(CloudMethods, RepliesBecomeResultsOrCode7) {
    struct Case {
        nlohmann::json scenario;
        const char* message;  // nullptr: success
        const char* data;
    };
    // The service's own code and message are used when "error" is an object that has them. With
    // {"error":"x"} or an HTML body the general HTTP text stands in. The last body is 4 MiB plus
    // one byte (4 × 1,048,576 + 1) and is refused in spite of its status 200.
    const Case cases[] = {
        {{{"status", 204}}, nullptr, "null"},
        {{{"status", 502}, {"body", "<html>bad</html>"}},
         "sunucu hatası (HTTP 502)",
         R"({"code":"http","status":502})"},
        {{{"status", 403}, {"body", R"({"error":{"code":"forbidden","message":"yasak"}})"}},
         "yasak",
         R"({"code":"forbidden","status":403})"},
        {{{"status", 400}, {"body", R"({"error":"x"})"}},
         "sunucu hatası (HTTP 400)",
         R"({"code":"http","status":400})"},
        {{{"status", 200}, {"body", std::string(4'194'305, ' ')}},
         "yanıt çok büyük",
         R"({"code":"network","status":0})"},
    };
    for (const Case& c : cases) {
        fake->scenario("/v1/cloud/r", c.scenario);
        auto out = call("cloud.call", R"({"method":"GET","path":"/v1/cloud/r"})");
        if (!c.message) {
            // A 204 has no body to parse and comes out as JSON null.
            ASSERT_TRUE(out) << out.error().message;
            EXPECT_EQ(*out, *base::parse_json(c.data));
        } else {
            expect_error(out, 7, c.message, c.data);
        }
    }
}

// Two calls in flight under one token both get a 401. Both must report it, but the sign-out with
// its log line, event and file removal must happen once.
TEST_F(CloudMethods, A401SignsOutOnceEvenWhenTwoArriveTogether) {
    // Writes cloud.json first, so that its removal at the end proves something.
    save_cloud_session(*session, session->saved());
    ASSERT_TRUE(fs::exists(core.dirs.data() / "cloud.json"));
    std::vector<base::Json> events;
    std::mutex events_mutex;
    // A new session with the same saved user, now with a callback that records state changes. The
    // callback borrows events and the mutex and may run on either thread, hence the lock; both
    // threads are joined before those locals go away.
    auto counted = std::make_shared<cloud::CloudSession>(
        core.dirs.data(),
        [&](const CloudUserState& s) {
            std::lock_guard lock(events_mutex);
            events.push_back(cloud_user_to_json(s));
        },
        session->saved());
    {
        ControllerGuard c = lock_controller(core.state);
        c->cloud = counted;
    }
    // The 200 ms delay keeps the first reply back long enough for the second request to leave
    // while the session is still signed in. Without it the second call could be refused locally as
    // signed_out.
    fake->scenario("/v1/cloud/r", {{"status", 401}, {"delay_ms", 200}});
    ::testing::internal::CaptureStderr();
    // One thread writes each outcome, and they are read only after the joins. The initial value is
    // a success, so a call that never ran would fail the checks below.
    MethodOutcome a, b;
    std::thread t1([&] { a = call("cloud.call", R"({"method":"GET","path":"/v1/cloud/r"})"); });
    std::thread t2([&] { b = call("cloud.call", R"({"method":"GET","path":"/v1/cloud/r"})"); });
    t1.join();
    t2.join();
    const std::string err = ::testing::internal::GetCapturedStderr();
    expect_error(a, 7, "sunucu hatası (HTTP 401)", R"({"code":"http","status":401})");
    expect_error(b, 7, "sunucu hatası (HTTP 401)", R"({"code":"http","status":401})");
    std::size_t lines = 0;
    // Counts matches; ++at steps past the start of the last one, or find would return it for ever.
    for (std::size_t at = 0;
         (at = err.find("bulut: oturum geçersiz, çıkış yapıldı", at)) != std::string::npos; ++at) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              *base::parse_json(R"({"login_error":null,"login_pending":false,"user":null})"));
    EXPECT_FALSE(fs::exists(core.dirs.data() / "cloud.json"));
}

TEST_F(CloudMethods, AddingCloudSoundsLinksNamesAndKeepsWhatTheLibraryHad) {
    // The library recognises sounds by content, so this test gives its sounds different tones or
    // lengths wherever they must count as different.
    const std::string tone = wav_bytes(core.dirs.data(), 0.3, 440);
    // The last three values are the name, the owner and whether the record is public. "other" is
    // any owner apart from the test user.
    fake->add_sound(std::string(kSoundId), tone, "wav", "Davul", "other", true);
    auto sound = ok("cloud.add", R"({"remote_id":"abcdefghijkl"})");
    EXPECT_EQ(sound["name"], "Davul");
    EXPECT_EQ(sound["origin"], "cloud");
    EXPECT_EQ(sound["remote_id"], "abcdefghijkl");
    EXPECT_TRUE(sound["category_id"].is_null());
    // The same id again: the same sound, unchanged.
    EXPECT_EQ(ok("cloud.add", R"(["abcdefghijkl"])"), sound);

    // Content the library holds under another name keeps its name and origin.
    const std::string other = wav_bytes(core.dirs.data(), 0.3, 660);
    const fs::path mine = core.dirs.data() / "benim.wav";
    std::ofstream(mine, std::ios::binary) << other;
    // Imported from disk first, so the later cloud.add meets content that is already there. The
    // sound's name comes from the file name without its extension.
    auto imported = import_sound_file(core.state, {mine});
    ASSERT_EQ(imported.added.size(), 1u);
    fake->add_sound("bbbbbbbbbbbb", other, "wav", "Servis adı", "other", true);
    // The download finds the existing row: same id, name and origin, with just the remote_id
    // added. A null category_id is accepted like an omitted one.
    auto found = ok("cloud.add", R"({"remote_id":"bbbbbbbbbbbb","category_id":null})");
    EXPECT_EQ(found["id"], imported.added[0].id);
    EXPECT_EQ(found["name"], "benim");
    EXPECT_TRUE(found["origin"].is_null());
    EXPECT_EQ(found["remote_id"], "bbbbbbbbbbbb");

    // Without a name the sound keeps its id as its name; without a format
    // the download is refused.
    fake->add_sound("cccccccccccc", wav_bytes(core.dirs.data(), 0.2, 880), "wav", "x", "other",
                    true, {{"add_drop", {"name"}}});
    // add_drop removed the name from the service's answer, so "x" never arrives.
    auto unnamed = ok("cloud.add", R"({"remote_id":"cccccccccccc"})");
    EXPECT_EQ(unnamed["name"], "cccccccccccc");
    EXPECT_EQ(unnamed["origin"], "cloud");
    // The library already holds this tone, yet the missing format still refuses the call.
    fake->add_sound("dddddddddddd", tone, "wav", "x", "other", true, {{"add_drop", {"format"}}});
    expect_error(call("cloud.add", R"({"remote_id":"dddddddddddd"})"), 7, "desteklenmeyen biçim");
    expect_error(call("cloud.add", R"({"remote_id":"short"})"), -32602, "geçersiz ses kimliği");

    sign_out();
    // Waits for the log to settle first, so that a late entry from the downloads above is not
    // taken for a new request.
    const auto before = settled().size();
    expect_error(call("cloud.add", R"({"remote_id":"eeeeeeeeeeee"})"), 7,
                 "Discord ile giriş yapman gerekiyor", R"({"code":"signed_out","status":401})");
    EXPECT_EQ(settled().size(), before);
}

TEST_F(CloudMethods, DiscordSoundsGetTheirNames) {
    // An MPEG frame header in front of a WAV's audio would not decode, so
    // the service's bytes are an MP3 made from a WAV by the engine's export.
    const fs::path wav = core.dirs.data() / "d.wav";
    std::ofstream(wav, std::ios::binary) << wav_bytes(core.dirs.data(), 0.3, 300);
    const fs::path mp3 = core.dirs.data() / "d.mp3";
    ASSERT_TRUE(engine::export_audio(wav, mp3, engine::ExportFormat::mp3, 128));
    const std::string bytes = read_bytes(mp3);
    fake->add_discord_sound("123", bytes);
    // A name of white space only counts as no name and is replaced by "Discord" and the id.
    // remote_id stays null because the Discord id is not a cloud id.
    auto s = ok("cloud.discord_add", R"({"id":"123","name":"  \t "})");
    EXPECT_EQ(s["name"], "Discord 123");
    EXPECT_EQ(s["origin"], "discord");
    EXPECT_TRUE(s["remote_id"].is_null());

    // Another frequency gives new content, so this is not matched with the sound added above. The
    // files can be overwritten because the fake already has its copy of the bytes.
    std::ofstream(wav, std::ios::binary) << wav_bytes(core.dirs.data(), 0.3, 500);
    ASSERT_TRUE(engine::export_audio(wav, mp3, engine::ExportFormat::mp3, 128));
    fake->add_discord_sound("456", read_bytes(mp3));
    std::string long_name;
    // The limit counts characters and not bytes: 100 alternating letters take 150 bytes, and the
    // expected cut of 80 letters takes 120. A cut by bytes would give another length or split a
    // "ş".
    for (int i = 0; i < 100; ++i) long_name += (i % 2 ? "ş" : "a");
    base::Json params = {{"id", "456"}, {"name", long_name}};
    auto cut = dispatch_method(core.state, "cloud.discord_add", std::move(params));
    ASSERT_TRUE(cut) << cut.error().message;
    std::string want;
    for (int i = 0; i < 80; ++i) want += (i % 2 ? "ş" : "a");
    EXPECT_EQ((*cut)["name"], want);

    // A malformed Discord id gives code 7, where a malformed cloud id gives -32602.
    expect_error(call("cloud.discord_add", R"({"id":"abc","name":"x"})"), 7,
                 "geçersiz Discord ses kimliği");
}

TEST_F(CloudMethods, PreviewsPlayOnTheirTargets) {
    fake->add_sound(std::string(kSoundId), wav_bytes(core.dirs.data(), 0.5, 440), "wav", "s",
                    "other", true);
    // Plays one preview and returns whether it was heard as {mic, speaker}. A peak of 0.01 or less
    // counts as silence.
    auto heard = [&](const char* method, const char* params) {
        core.advance(std::chrono::seconds(10));  // past the play-rate guard
        auto out = call(method, params);
        EXPECT_TRUE(out) << (out ? "" : out.error().message);
        auto block = core.render(4800);
        auto both =
            std::pair{testing::peak(block.mic) > 0.01f, testing::peak(block.speaker) > 0.01f};
        (void)dispatch_method(core.state, "stop_all", base::Json::object());
        core.render(4800);
        return both;
    };
    // Without a target the preview goes to the speaker alone.
    EXPECT_EQ(heard("cloud.preview", R"({"remote_id":"abcdefghijkl","format":"wav"})"),
              std::pair(false, true));
    EXPECT_EQ(
        heard("cloud.preview", R"({"remote_id":"abcdefghijkl","format":"wav","target":"both"})"),
        std::pair(true, true));

    // Cached: plays signed out, with the service gone.
    fake.reset();
    sign_out();
    EXPECT_EQ(heard("cloud.preview", R"(["abcdefghijkl","wav","mic"])"), std::pair(true, false));
}

// The requests of one method and path, in order.
std::vector<FakeRequest> requests_to(const std::vector<FakeRequest>& log, std::string_view method,
                                     std::string_view path) {
    std::vector<FakeRequest> out;
    for (const auto& r : log) {
        if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
}

// Follows one sound linked to another user's record and one linked to the user's own, first with
// unchanged content on the service and then with changed content. The log is cumulative, so the
// POST count at the end covers all the uploads.
TEST_F(CloudMethods, UploadSkipsWhatIsAlreadySharedAndLinksWhatIsNew) {
    const std::string tone = wav_bytes(core.dirs.data(), 0.3, 440);
    // Another user's record, added unchanged: nothing is uploaded, no PATCH.
    fake->add_sound(std::string(kSoundId), tone, "wav", "Davul", "other", false);
    const auto added = ok("cloud.add", R"({"remote_id":"abcdefghijkl"})");
    const std::int64_t id = added["id"];
    // The doubled braces are fmt's escape for literal ones. Asking for public has no effect here,
    // since the record belongs to someone else; it is returned as it is.
    auto record = ok("cloud.upload", fmt::format(R"({{"id":{},"public":true}})", id).c_str());
    EXPECT_EQ(record["id"], "abcdefghijkl");
    EXPECT_EQ(record["mine"], false);
    auto log = settled();
    EXPECT_TRUE(requests_to(log, "POST", "/v1/cloud/sounds").empty());
    EXPECT_TRUE(requests_to(log, "PATCH", "/v1/cloud/sounds/abcdefghijkl").empty());

    // The user's own record, not public: one PATCH makes it public.
    const std::string own = wav_bytes(core.dirs.data(), 0.3, 550);
    // With the token as owner the record is the user's own, so the upload may change it.
    fake->add_sound("ownownownown", own, "wav", "Benim", std::string(kToken), false);
    const std::int64_t own_id = ok("cloud.add", R"({"remote_id":"ownownownown"})")["id"];
    record = ok("cloud.upload", fmt::format("[{}, true, null]", own_id).c_str());
    EXPECT_EQ(record["public"], true);
    log = settled();
    auto patches = requests_to(log, "PATCH", "/v1/cloud/sounds/ownownownown");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].request_json, *base::parse_json(R"({"public":true})"));
    EXPECT_TRUE(requests_to(log, "POST", "/v1/cloud/sounds").empty());

    // The own share changed since (another content on the service): a new
    // record, and the sound links to it. From another user's record, a new
    // record but the link stays.
    fake->add_sound("ownownownown", tone + "x", "wav", "Benim", std::string(kToken), false);
    {
        ControllerGuard c = lock_controller(core.state);
        c->settings.transcribe.share = false;
    }
    record = ok("cloud.upload", fmt::format(R"({{"id":{}}})", own_id).c_str());
    ASSERT_TRUE(record["id"].is_string());
    EXPECT_NE(record["id"], "ownownownown");
    {
        ControllerGuard c = lock_controller(core.state);
        // The link has moved to the new record, as the old one was the user's own.
        EXPECT_EQ((*get_sound(c->library, own_id))->remote_id, record["id"].get<std::string>());
    }
    // The same change on another user's record: the upload creates a record that is the user's,
    // but the sound stays linked to the one it came from.
    fake->add_sound(std::string(kSoundId), tone + "y", "wav", "Davul", "other", false);
    record = ok("cloud.upload", fmt::format(R"({{"id":{}}})", id).c_str());
    EXPECT_EQ(record["mine"], true);
    {
        ControllerGuard c = lock_controller(core.state);
        EXPECT_EQ((*get_sound(c->library, id))->remote_id, "abcdefghijkl");
    }
    log = settled();
    auto posts = requests_to(log, "POST", "/v1/cloud/sounds");
    // One POST for each changed record; the unchanged ones sent none. The second request below
    // left out "public", which goes out as false.
    ASSERT_EQ(posts.size(), 2u);
    // A sound without a category sends null; the name is the sound's own.
    EXPECT_EQ(posts[1].meta,
              *base::parse_json(fmt::format(
                  R"({{"category":null,"duration_ms":{},"name":"Davul","public":false}})",
                  added["duration_ms"].get<std::int64_t>())));
    EXPECT_EQ(posts[1].header("Content-Type"), "application/octet-stream");
    // The library's own bytes were sent: the record on the service is one byte longer.
    EXPECT_EQ(posts[1].request_body_length, tone.size());

    expect_error(call("cloud.upload", R"({"id":99})"), 1, "ses bulunamadı: #99");
}

TEST_F(CloudMethods, UploadNamesAndTranscripts) {
    const fs::path file = core.dirs.data() / "a.wav";
    std::ofstream(file, std::ios::binary) << wav_bytes(core.dirs.data(), 0.3, 440);
    auto imported = import_sound_file(core.state, {file});
    ASSERT_EQ(imported.added.size(), 1u);
    const std::int64_t id = imported.added[0].id;
    {
        ControllerGuard c = lock_controller(core.state);
        ASSERT_TRUE(save_transcript(c->library, id, Transcript{" merhaba ", "tr", {}, {}}));
    }
    // A blank name falls back to the sound's name, "a" from a.wav. The transcript keeps its outer
    // spaces.
    auto record = ok("cloud.upload", fmt::format(R"({{"id":{},"name":"   "}})", id).c_str());
    EXPECT_EQ(record["transcript"], " merhaba ");
    EXPECT_EQ(record["transcript_lang"], "tr");
    // Unlinked again, so that the same content is uploaded anew.
    {
        ControllerGuard c = lock_controller(core.state);
        // While the link stands and the content matches, an upload would reuse the record and send
        // no POST to check.
        ASSERT_TRUE(set_sound_remote_id(c->library, id, std::nullopt));
    }
    record = ok("cloud.upload", fmt::format(R"({{"id":{},"name":" a "}})", id).c_str());
    auto posts = requests_to(settled(), "POST", "/v1/cloud/sounds");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].meta["name"], "a");  // the sound's own name
    // A name that is not blank goes out untrimmed.
    EXPECT_EQ(posts[1].meta["name"], " a ");

    // A transcript of white space only is not sent.
    {
        ControllerGuard c = lock_controller(core.state);
        ASSERT_TRUE(save_transcript(c->library, id, Transcript{" \t ", "tr", {}, {}}));
    }
    {
        ControllerGuard c = lock_controller(core.state);
        ASSERT_TRUE(set_sound_remote_id(c->library, id, std::nullopt));
    }
    record = ok("cloud.upload", fmt::format("[{}, false, null]", id).c_str());
    EXPECT_FALSE(record.contains("transcript"));
    // A transcript travels in its own PATCH and not with the POST. These uploads have no other
    // reason to send one, so counting PATCH requests counts transcripts.
    std::size_t transcript_patches = 0;
    for (const auto& r : settled()) {
        if (r.method == "PATCH") ++transcript_patches;
    }
    EXPECT_EQ(transcript_patches, 2u);  // the two uploads before

    // Signed out the sound is still packed, then the upload fails.
    sign_out();
    expect_error(call("cloud.upload", fmt::format(R"({{"id":{}}})", id).c_str()), 7,
                 "Discord ile giriş yapman gerekiyor", R"({"code":"signed_out","status":401})");
}

TEST_F(CloudMethods, PackCoversAreBoundedAndLocal) {
    const fs::path cover = core.dirs.data() / "c.png";
    { std::ofstream(cover, std::ios::binary) << std::string(524'288, 'p'); }
    // The inner block above closes the stream, so the bytes are on disk before the method reads
    // the file. 524,288 bytes is exactly 512 KiB, the largest cover accepted; one more byte below
    // is refused.
    base::Json params = {{"pack_id", "packpackpack"}, {"path", cover.string()}};
    auto sent = dispatch_method(core.state, "cloud.pack_cover", std::move(params));
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_EQ((*sent)["size"], 524'288);
    { std::ofstream(cover, std::ios::binary) << std::string(524'289, 'p'); }
    // params was moved from, so it is assigned anew before it is used again.
    params = {{"pack_id", "packpackpack"}, {"path", cover.string()}};
    expect_error(dispatch_method(core.state, "cloud.pack_cover", std::move(params)), 7,
                 "kapak resmi 512 KB'tan büyük olamaz");
    // This device never ends, so it has to be refused without being read to its end.
    params = {{"pack_id", "packpackpack"}, {"path", "/dev/zero"}};
    auto zero = dispatch_method(core.state, "cloud.pack_cover", std::move(params));
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().code, 7);
    EXPECT_TRUE(zero.error().message.starts_with("resim yok: /dev/zero")) << zero.error().message;
    // A network path is refused with the text of check_local_path itself, so the wording is not
    // repeated here.
    expect_error(
        call("cloud.pack_cover", R"({"pack_id":"packpackpack","path":"//server/share/x.png"})"), 3,
        *check_local_path("//server/share/x.png"));
    expect_error(call("cloud.pack_cover", R"({"pack_id":"p","path":"/x.png"})"), -32602,
                 "geçersiz paket kimliği");
    // One POST, from the cover of exactly 512 KiB; the refused files were never sent.
    EXPECT_EQ(requests_to(settled(), "POST", "/v1/cloud/packs/packpackpack/cover").size(), 1u);
}

TEST_F(CloudMethods, PacksSyncStoreTheirRowAndSounds) {
    EXPECT_EQ(ok("packs.list", "{}"), base::Json::array());
    const std::string a = wav_bytes(core.dirs.data(), 0.2, 300);
    const std::string b = wav_bytes(core.dirs.data(), 0.2, 400);
    const std::string c = wav_bytes(core.dirs.data(), 0.2, 500);
    fake->add_sound("item1item1it", a, "wav", "Bir", "other", true);
    fake->add_sound("item2item2it", b, "wav", "İki", "other", true);
    fake->add_sound("item3item3it", c, "wav", "Üç", "other", true);
    // Two of the five items can be stored. "shortshorts" has 11 characters and item3 has no
    // format, so both are passed over uncounted; "missingmissi" is well formed but unknown to the
    // service and makes the one failure. The odd header values test the decoding: 12.5 sounds
    // comes out as 0, while -5 is kept.
    fake->set_pack("packpackpack", {{"cover", "/c/x.png"},
                                    {"sounds", 12.5},
                                    {"updated", -5},
                                    {"items",
                                     {{{"id", "item1item1it"}, {"format", "wav"}, {"name", "Bir"}},
                                      {{"id", "item2item2it"}, {"format", "wav"}},
                                      {{"id", "shortshorts"}, {"format", "wav"}},
                                      {{"id", "item3item3it"}},
                                      {{"id", "missingmissi"}, {"format", "wav"}}}}});
    ::testing::internal::CaptureStderr();
    auto out = ok("packs.sync", R"({"id":"packpackpack","follow":false})");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out["added"], 2);
    EXPECT_EQ(out["failed"], 1);
    EXPECT_NE(err.find("paket eşitlendi: packpackpack → 2 ses (1 başarısız)"), std::string::npos);
    const base::Json& pack = out["pack"];
    EXPECT_EQ(pack["name"], "Paket");
    EXPECT_EQ(pack["owner_name"], "?");
    EXPECT_TRUE(pack["owner_avatar"].is_null());
    // A cover path without a host is completed with the service's address.
    EXPECT_EQ(pack["cover_url"], fake->base() + "/c/x.png");
    EXPECT_EQ(pack["sounds"], 0);
    EXPECT_EQ(pack["updated_ms"], -5);
    // Counted in the library, apart from the service's own "sounds" figure.
    EXPECT_EQ(pack["local_sounds"], 2);
    auto log = settled();
    EXPECT_TRUE(requests_to(log, "POST", "/v1/cloud/packs/packpackpack/follow").empty());

    std::int64_t second = 0;
    {
        // The guard is g in this test because c already names the third sound's bytes.
        ControllerGuard g = lock_controller(core.state);
        // The star unwraps the lookup's result; what remains is an optional that is empty when no
        // sound has that id.
        auto s1 = *find_sound_by_remote_id(g->library, "item1item1it");
        auto s2 = *find_sound_by_remote_id(g->library, "item2item2it");
        ASSERT_TRUE(s1 && s2);
        EXPECT_EQ(s1->name, "Bir");
        EXPECT_EQ(s2->name, "item2item2it");  // no name: the cloud id
        EXPECT_EQ(s1->pack_id, "packpackpack");
        EXPECT_EQ(s1->origin, "cloud");
        second = s2->id;
        ASSERT_TRUE(remove_sound(g, s1->id));  // remembered as skipped
    }
    // A resync leaves the removed item out and counts nothing known.
    out = ok("packs.sync", R"(["packpackpack", true])");
    // item1 was removed by the user and item2 is known, so nothing is added; the missing item
    // fails again.
    EXPECT_EQ(out["added"], 0);
    EXPECT_EQ(out["failed"], 1);
    {
        ControllerGuard g = lock_controller(core.state);
        EXPECT_FALSE(*find_sound_by_remote_id(g->library, "item1item1it"));
    }
    auto follows = requests_to(settled(), "POST", "/v1/cloud/packs/packpackpack/follow");
    // The first sync passed follow as false and sent nothing, so this request belongs to the
    // second.
    ASSERT_EQ(follows.size(), 1u);
    EXPECT_EQ(follows[0].request_json, *base::parse_json(R"({"follow":true})"));

    // A library sound without a pack is linked by another pack, uncounted;
    // one in a pack stays there.
    fake->set_pack("otherpackpak", {{"name", "Öbür"},
                                    {"owner", {{"name", "Ada"}, {"avatar_url", "https://a/b.png"}}},
                                    {"items",
                                     {{{"id", "item2item2it"}, {"format", "wav"}},
                                      {{"id", "item3item3it"}, {"format", "wav"}}}}});
    {
        ControllerGuard g = lock_controller(core.state);
        // Takes item2 out of its pack without deleting it, which sets up the relinking below.
        ASSERT_TRUE(set_sound_pack(g->library, second, std::nullopt));
    }
    ok("packs.sync", R"({"id":"packpackpack"})");  // links item2 back, uncounted
    out = ok("packs.sync", R"({"id":"otherpackpak","follow":false})");
    // Just item3, which has a format in this pack. item2 is already in packpackpack, so it is
    // neither counted nor moved.
    EXPECT_EQ(out["added"], 1);
    EXPECT_EQ(out["pack"]["owner_name"], "Ada");
    {
        ControllerGuard g = lock_controller(core.state);
        EXPECT_EQ((*find_sound_by_remote_id(g->library, "item2item2it"))->pack_id, "packpackpack");
    }
    EXPECT_EQ(ok("packs.list", "{}").size(), 2u);

    // Forgetting unfollows and keeps the sounds without a pack, or trashes
    // them.
    EXPECT_EQ(ok("packs.forget", R"({"id":"packpackpack"})"),
              *base::parse_json(R"({"removed_sounds":0})"));
    {
        ControllerGuard g = lock_controller(core.state);
        auto s2 = *find_sound_by_remote_id(g->library, "item2item2it");
        ASSERT_TRUE(s2);
        EXPECT_FALSE(s2->pack_id);
    }
    // With true the pack's sounds go too. That is item3 alone, as item2 never belonged to this
    // pack.
    EXPECT_EQ(ok("packs.forget", R"(["otherpackpak", true])"),
              *base::parse_json(R"({"removed_sounds":1})"));
    auto unfollows = requests_to(settled(), "POST", "/v1/cloud/packs/otherpackpak/follow");
    // The sync of this pack had follow set to false and sent no request, so the single one is the
    // unfollow.
    ASSERT_EQ(unfollows.size(), 1u);
    EXPECT_EQ(unfollows[0].request_json, *base::parse_json(R"({"follow":false})"));
    EXPECT_EQ(ok("packs.list", "{}"), base::Json::array());
    // The service's own error code and 404 status reach the caller.
    expect_error(call("packs.sync", R"({"id":"nopenopenope"})"), 7, "paket yok",
                 R"({"code":"not_found","status":404})");
    expect_error(call("packs.forget", R"({"id":"x"})"), -32602, "geçersiz paket kimliği");
}

}  // namespace
}  // namespace tulmo::core
