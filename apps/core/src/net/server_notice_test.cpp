/*
 * Tests the notice path from a single envelope up to the running thread, against a fake service
 * and keys made for the run. The fixture writes an overrides file that points the code at that
 * service and at m_key, with waits short enough for several rounds. Envelopes signed with m_key
 * over the prefixed text are the good ones; those signed with m_other or without the prefix must
 * be refused. The last test stands outside the fixture, because it needs a process with no service
 * configured.
 */
#include "net/server_notice.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/testing/captured_log.h"
#include "platform/net/service.h"
#include "platform/testing/fake_maker.h"

#include "net/ytdlp_tools.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using base::Json;
using platform::testing::FakeMaker;
using platform::testing::notice_envelope;
using platform::testing::SigningKey;

int logged(std::string_view part) { return base::testing::captured_log_count(part); }

// Polls every 10 ms for up to ten seconds. `done` may run many times, so it should only look and
// not change anything.
template <class Done>
bool eventually(Done done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look after the deadline, for a condition that came true during the last sleep.
    return done();
}

// 64 hex digits, the length of a SHA-256 digest in hex; no test here compares it with a real file.
const std::string kSha = std::string(64, 'c');

// The version goes into the release and its "deb" record alike. FetchStoreAndAnnounce expects
// "update_available", so the default has to count as newer than the running version.
std::string notice_text(const std::string& release_version = "0.0.109") {
    Json n{{"tools", {{"ytdlp", {{"version", "2023.03.04"}, {"sha256", kSha}}}}},
           {"release",
            {{"version", release_version},
             {"url", "http://127.0.0.1:1/i.run"},
             {"sha256", kSha},
             {"update_sig", "abc"},
             {"deb",
              {{"version", release_version}, {"url", "http://127.0.0.1:1/d"}, {"sha256", kSha}}}}}};
    return n.dump();
}

// A per-run key, the fake service and the overrides that name both (read
// once per process; ctest runs each test in its own).
class ServerNotice : public ::testing::Test {
  protected:
    void SetUp() override {
        // A proxy set on the machine could take the requests away from the fake service.
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(v);
        std::string why;
        m_fake = FakeMaker::start(&why);
        // Where the fake service cannot start, the test is skipped with the reason instead of
        // failing.
        if (!m_fake) GTEST_SKIP() << why;
        auto key = SigningKey::make(m_fake->dir());
        ASSERT_TRUE(key);
        m_key = *key;
        // The second key gets a folder of its own, apart from the files of the first.
        auto other = SigningKey::make(m_fake->dir() / "tools");
        ASSERT_TRUE(other);
        m_other = *other;
        // Only m_key's public half is configured, so whatever m_other signs must be refused. The
        // 50 ms waits let many rounds fit into the ten seconds of eventually().
        Json o{{"server_base", m_fake->base()},
               {"update_public_key", m_key.public_hex},
               {"notice_retry_ms", 50},
               {"notice_refresh_ms", 50}};
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the variable below names it.
        std::ofstream(m_fake->dir() / "overrides.json") << o.dump();
        ::setenv("TULMO_TEST_OVERRIDES", (m_fake->dir() / "overrides.json").c_str(), 1);
        // The approved document is held outside the fixture, so it is cleared before and after the
        // test.
        set_approved_tools_document(std::nullopt);
        base::testing::install_captured_log();
    }
    void TearDown() override { set_approved_tools_document(std::nullopt); }

    std::unique_ptr<FakeMaker> m_fake;
    SigningKey m_key, m_other;
};

TEST_F(ServerNotice, OnlyAnEnvelopeSignedForANoticeIsRead) {
    const std::string text = notice_text();
    auto good = read_server_notice(notice_envelope(m_key, text), m_key.public_key);
    ASSERT_TRUE(good) << good.error().text();
    ASSERT_TRUE(good->release);
    EXPECT_EQ(good->release->update_sig, "abc");
    ASSERT_TRUE(good->release->deb);
    EXPECT_EQ(good->document["tools"]["ytdlp"]["version"], "2023.03.04");

    std::string changed = text;
    // Turns "0.0.109" into "1.0.109": still valid JSON of the same length, so nothing but the
    // signature can give the change away.
    changed[text.find("0.0.109")] = '1';
    Json tampered = Json::parse(notice_envelope(m_key, text));
    tampered["notice"] = changed;
    // In order: a changed text under the old signature, a signature by the other key, the right
    // key over the text without its prefix, and a signature that is not base64. The reader tells
    // none of them apart in its text.
    for (const std::string& envelope :
         {tampered.dump(), notice_envelope(m_other, text),
          notice_envelope(m_key, text, text),  // without the first line
          Json{{"notice", text}, {"sig", "***"}}.dump()}) {
        auto got = read_server_notice(envelope, m_key.public_key);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text(), "bildirimin imzası tutmuyor");
    }

    // Unreadable envelopes and notices.
    const std::string sig = Json::parse(notice_envelope(m_key, text))["sig"];
    // An array, a missing "sig", a "notice" that is a number, and a repeated "notice". All four
    // fail before the signature is looked at.
    for (const std::string& envelope : {std::string("[]"), Json{{"notice", text}}.dump(),
                                        Json{{"notice", 5}, {"sig", sig}}.dump(),
                                        R"({"notice":"x","notice":"y","sig":")" + sig + "\"}"}) {
        auto got = read_server_notice(envelope, m_key.public_key);
        ASSERT_FALSE(got) << envelope;
        // Compares message(), not text(), because the cause behind it differs from case to case.
        EXPECT_EQ(got.error().message(), "bildirim okunamadı") << envelope;
    }
    // The record is left open on purpose: a case appends one more field, and its "}}" closes the
    // release and then the notice.
    const std::string head = R"({"version":"0.0.109","url":"u","sha256":"s")";
    // These are signed correctly, so they pass the signature check and fail on their content: an
    // array, a repeated key inside the release, a negative, a fractional and a textual size, and a
    // repeated key at the top.
    for (const std::string& notice :
         {std::string("[1]"), R"({"release":)" + head + R"(,"url":"v"}})",
          R"({"release":)" + head + R"(,"size":-1}})", R"({"release":)" + head + R"(,"size":1.5}})",
          R"({"release":)" + head + R"(,"size":"5"}})", std::string(R"({"a":1,"a":2})")}) {
        auto got = read_server_notice(notice_envelope(m_key, notice), m_key.public_key);
        ASSERT_FALSE(got) << notice;
        EXPECT_EQ(got.error().message(), "bildirim okunamadı") << notice;
    }
    // Other envelope keys are ignored; a null release is none.
    Json extra = Json::parse(notice_envelope(m_key, R"({"release":null})"));
    extra["more"] = 1;
    auto none = read_server_notice(extra.dump(), m_key.public_key);
    ASSERT_TRUE(none) << none.error().text();
    EXPECT_FALSE(none->release);
}

TEST_F(ServerNotice, FetchStoreAndAnnounce) {
    // No notice is set yet, so the fake answers 404. This is also the first request, which is why
    // the good one is requests[1] below.
    auto missing = fetch_server_notice();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "indirme başarısız (HTTP 404)");

    m_fake->set_notice(notice_envelope(m_key, notice_text()));
    auto got = fetch_server_notice();
    ASSERT_TRUE(got) << got.error().text();
    auto requests = m_fake->wait_requests(2);
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/v1/notice/linux-x64");
    EXPECT_EQ(requests[1].method, "GET");

    auto bus = EventSender::create_bus();
    // Subscribed before the store, so that the announcement is there for try_recv.
    auto rx = bus.subscribe();
    auto state = init_online_state(bus);
    // Copied because the notice is moved into the store on the next line, and the event is
    // compared with it afterwards.
    const Release release = *got->release;
    store_server_notice(std::move(*got), *state);
    ASSERT_TRUE(approved_ytdlp());
    EXPECT_EQ(approved_ytdlp()->version, "2023.03.04");
    EXPECT_EQ(
        logged("güncelleme: sunucu bildirimi alındı (indirici 2023.03.04, son sürüm 0.0.109)"), 1);
    auto first = rx.try_recv();
    ASSERT_TRUE(std::holds_alternative<EventText>(first));
    auto params = Json::parse(*std::get<EventText>(first))["params"];
    EXPECT_EQ(params["online"]["latest"], release_to_json(release));
    EXPECT_EQ(params["online"]["update_available"], true);

    // The same notice again announces nothing; one without either value
    // clears both.
    store_server_notice(
        *read_server_notice(notice_envelope(m_key, notice_text()), m_key.public_key), *state);
    // An empty receive shows that storing equal values sends no event.
    EXPECT_TRUE(std::holds_alternative<EventEmpty>(rx.try_recv()));
    // "{}" is a valid signed notice without tools or release, so it replaces both held values with
    // nothing.
    store_server_notice(*read_server_notice(notice_envelope(m_key, "{}"), m_key.public_key),
                        *state);
    EXPECT_FALSE(approved_ytdlp());
    EXPECT_FALSE(update_status_snapshot(*state).latest);
    EXPECT_EQ(logged("güncelleme: sunucu bildirimi alındı (indirici yok, son sürüm yok)"), 1);
}

TEST_F(ServerNotice, TheThreadKeepsWhatItHasAndLogsARepeatOnce) {
    auto state = init_online_state(EventSender::create_bus());
    base::QuitFlag quit;
    // The download itself works here; the refusal comes from the signature check.
    m_fake->set_notice(notice_envelope(m_other, notice_text()));
    auto thread = start_notice_thread(state, quit);
    ASSERT_TRUE(thread);
    // Several refused attempts, one line.
    ASSERT_TRUE(eventually([&] { return m_fake->requests().size() >= 3; }));
    // The thread sends its requests one after another, so a third request means that two attempts
    // have already failed, and a repeated line would be in the log by now.
    EXPECT_EQ(logged("güncelleme: sunucu bildirimi alınamadı: bildirimin imzası tutmuyor"), 1);
    EXPECT_FALSE(update_status_snapshot(*state).latest);

    m_fake->set_notice(notice_envelope(m_key, notice_text("0.0.110")));
    // The thread is still in its retry loop, so the good notice is picked up without a restart.
    ASSERT_TRUE(eventually([&] { return update_status_snapshot(*state).latest.has_value(); }));
    EXPECT_EQ(update_status_snapshot(*state).latest->version, "0.0.110");

    // Refused after a good one: what is held stays, and the line comes again
    // (the attempt before it succeeded).
    m_fake->set_notice(notice_envelope(m_key, notice_text("0.0.111"), notice_text("0.0.111")));
    // One line from the first refusals and one from after the success, which reset the failure
    // log; the refusals that follow add no third.
    ASSERT_TRUE(eventually([&] {
        return logged("güncelleme: sunucu bildirimi alınamadı: bildirimin imzası tutmuyor") == 2;
    }));
    // The refused notice named 0.0.111, so 0.0.110 shows that nothing of it reached the state.
    EXPECT_EQ(update_status_snapshot(*state).latest->version, "0.0.110");
    EXPECT_TRUE(approved_ytdlp());
    // Set before the join: without the flag the loop would go on fetching and join() would not
    // return.
    quit.set();
    thread->join();
}

TEST(ServerNoticeUnconfigured, SaysSoOnceAndSendsNothing) {
    ::unsetenv("TULMO_TEST_OVERRIDES");
    ::unsetenv("TULMO_SERVER");
    // Allocated and not freed, so that a line logged while the process ends still finds the vector
    // and its mutex.
    static std::vector<std::string>* lines = new std::vector<std::string>;
    static std::mutex* mutex = new std::mutex;
    base::set_log_sink([](std::string_view l) {
        std::lock_guard lock(*mutex);
        lines->emplace_back(l);
    });
    // With address and key both missing, the address is reported, because it is looked at first.
    auto failed = fetch_server_notice();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), platform::net::kServiceNotConfigured);
    base::QuitFlag quit;
    auto thread = start_notice_thread(init_online_state(EventSender()), quit);
    ASSERT_TRUE(thread);
    // Returns without the quit flag being set: unconfigured, the thread has an empty body.
    thread->join();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(*mutex);
        return !lines->empty();
    }));
    // The lambda above gave up its lock on return, so taking the mutex again here cannot block on
    // it.
    std::lock_guard lock(*mutex);
    EXPECT_NE(lines->front().find("güncelleme: sunucu bildirimi alınamadı: üreticinin web hizmeti "
                                  "bu derlemede yapılandırılmamış"),
              std::string::npos);
}

}  // namespace
}  // namespace tulmo::core
