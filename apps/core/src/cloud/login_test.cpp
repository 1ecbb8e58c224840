/*
 * Runs Discord sign-in and sign-out against a local fake service, with the poll's clock, sleep and
 * thread start replaced by VirtualClock. The fixture collects the published states under a mutex,
 * since the poll's thread may publish while a test reads. Most tests start a login, take its id
 * and secret out of the poll requests the fake recorded, script an answer for that pair and wait
 * for the pending flag to drop. Stderr is captured from SetUp to TearDown, so a test that reads
 * the log has to begin a new capture at once.
 */
#include "cloud/login.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/thread.h"
#include "platform/testing/fake_maker.h"

#include "cloud/testing/served.h"

namespace tulmo::core::cloud {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::FakeMaker;
using platform::testing::FakeRequest;

// Polls wait 1.5 s on a virtual clock but only a few milliseconds really.
struct VirtualClock {
    // Atomic because the poll's thread moves it forward while a test reads it. It starts at 0, so
    // its value is the virtual time waited since the test began.
    std::atomic<std::int64_t> ms{0};
    std::atomic<int> fail_spawn{0};  // thread starts still to refuse
    LoginDeps deps() {
        // The lambdas hold a pointer to this clock, so it must outlive the polls that use them.
        return LoginDeps{
            [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms)); },
            [this](std::chrono::milliseconds d) {
                // The short real sleep gives the fake service and the test's thread time to run,
                // while the virtual time moves by the whole requested wait: a 1.5 s wait takes
                // about 2 ms and adds 1500.
                std::this_thread::sleep_for(2ms);
                ms += d.count();
            },
            [this](std::string name, std::function<void()> body) -> base::Status {
                if (fail_spawn > 0) {
                    // Each refusal uses up one count: with 1, the next thread start fails and the
                    // one after it works again.
                    --fail_spawn;
                    return std::unexpected(base::Error("iş parçacığı oluşturulamadı: " + name,
                                                       "Resource temporarily unavailable"));
                }
                return base::Thread::spawn_detached(std::move(name), std::move(body));
            }};
    }
};

class CloudLogin : public testing::ServedCloudTest {
  protected:
    // The order matters: the replaced clock must be in place before a test starts a login, or the
    // poll would wait in real time.
    void SetUp() override {
        start_served("login");
        // A fatal assertion inside start_served only leaves that function, so without this check
        // the setup would go on with no service running.
        if (HasFatalFailure()) return;
        set_login_deps(m_clock.deps());
        m_session = std::make_shared<CloudSession>(
            m_dir,
            [this](const CloudUserState& s) {
                // The callback can run on the test's thread or on the poll's, hence the lock.
                std::lock_guard lock(m_mutex);
                m_events.push_back(s);
            },
            std::nullopt);
        ::testing::internal::CaptureStderr();
    }
    void TearDown() override {
        // Lets detached polls see the new generation and end.
        m_session->login_generation += 100;
        // Ten times the 2 ms of a virtual wait, so that a sleeping poll wakes and looks at the
        // generation while the service is still up.
        std::this_thread::sleep_for(20ms);
        (void)::testing::internal::GetCapturedStderr();
        // The replaced functions point into m_clock, which is destroyed with this fixture, so they
        // must not stay installed for the next test.
        set_login_deps(default_login_deps());
        stop_served();
    }

    // Returns a copy made under the lock, so the caller can read it while the poll's thread
    // appends. Two calls can give different lists: keep one copy where several elements have to
    // belong together.
    std::vector<CloudUserState> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // Compares the whole path and keeps the order in which the fake lists its requests;
    // wait_attempt numbers the attempts by that order.
    std::vector<FakeRequest> requests_to(std::string_view path) const {
        std::vector<FakeRequest> out;
        for (auto& r : m_fake->requests())
            if (r.path == path) out.push_back(std::move(r));
        return out;
    }
    // The n-th distinct attempt the poller has asked about (login_id, secret).
    std::pair<std::string, std::string> wait_attempt(std::size_t index = 0) {
        for (int i = 0; i < 500; ++i) {
            // Rebuilt from the whole request history in each round, so `index` counts from the
            // start of the test and not from the last call. With polls for A, A, B, A, index 0
            // gives A and index 1 gives B.
            std::vector<std::string> seen;
            for (const auto& r : requests_to("/v1/auth/poll")) {
                const auto id = r.request_json.value("login_id", "");
                if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
                seen.push_back(id);
                // The size reaches index + 1 just when a new id is added, so `r` is the first poll
                // of the wanted attempt.
                if (seen.size() == index + 1) return {id, r.request_json.value("poll_secret", "")};
            }
            std::this_thread::sleep_for(10ms);
        }
        // A fatal assertion cannot be used in a function that returns a value. The caller gets two
        // empty strings after about 5 s (500 rounds of 10 ms) and the test is marked as failed.
        ADD_FAILURE() << "no poll";
        return {};
    }
    // Waits in real time, not on VirtualClock: the default of 10000 gives 2000 rounds of 5 ms,
    // plus the time `pred` itself takes. The last call after the loop catches a change during the
    // final sleep.
    template <class Pred>
    bool wait_for(Pred pred, int ms = 10000) {
        for (int i = 0; i < ms / 5; ++i) {
            if (pred()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return pred();
    }
    // A complete answer that signs the user in. The cases of PollFailuresRecordTheirText with
    // status 200 each spoil one part of such an answer.
    static nlohmann::json good_answer(const std::string& token) {
        return {{"token", token},
                {"expires_at", 4102444800},
                {"user", {{"id", "u9"}, {"name", "Ece"}, {"username", "ece"}}}};
    }
    // error() may not be called on an expected that holds a value, so a success gets a text of its
    // own and the function can be used in any assertion message.
    static std::string failed_text(const CloudResult<std::string>& r) {
        return r ? std::string("(success)") : cloud_error_text(r.error());
    }

    VirtualClock m_clock;
    std::shared_ptr<CloudSession> m_session;
    std::mutex m_mutex;
    std::vector<CloudUserState> m_events;
};

TEST_F(CloudLogin, ApprovedSignInIsStoredAndSecretsStayOutOfTheLog) {
    auto url = start_discord_login(m_session);
    ASSERT_TRUE(url) << failed_text(url);
    EXPECT_TRUE(url->starts_with("https://discord.com/oauth2/authorize?"));
    // The pending state is published before start_discord_login returns, so no wait is needed
    // here.
    ASSERT_FALSE(events().empty());
    EXPECT_TRUE(events().front().login_pending);

    auto [id, secret] = wait_attempt();
    ASSERT_FALSE(id.empty());
    m_fake->set_login(id, secret, good_answer("tok-new"));
    // The session is stored by the time the pending flag drops.
    ASSERT_TRUE(wait_for([&] { return !m_session->login_pending; }));
    ASSERT_TRUE(m_session->saved().has_value());
    // The session's flag and the published state change in separate steps, so the last event is
    // waited for on its own before it is read.
    ASSERT_TRUE(wait_for([&] { return !events().back().login_pending; }));
    const auto last = events().back();
    ASSERT_TRUE(last.user);
    EXPECT_EQ(last.user->username, "ece");
    EXPECT_EQ(m_session->saved()->token, "tok-new");
    EXPECT_TRUE(fs::exists(m_dir / "cloud.json"));
    // A second session loaded from the same directory shows that the file alone is enough to
    // restore the sign-in.
    auto reread = load_cloud_session(m_dir, nullptr, 0);
    ASSERT_TRUE(reread->saved());
    EXPECT_EQ(reread->saved()->token, "tok-new");

    // Covers the polls before the approval as well as the one that fetched the token: the body
    // holds the id and the secret and nothing else, and no Authorization header goes along.
    for (const auto& r : requests_to("/v1/auth/poll")) {
        EXPECT_FALSE(r.header("Authorization"));
        EXPECT_EQ(r.request_json, (nlohmann::json{{"login_id", id}, {"poll_secret", secret}}));
        EXPECT_EQ(r.request_body_length,
                  nlohmann::json({{"login_id", id}, {"poll_secret", secret}}).dump().size());
    }
    auto start = requests_to("/v1/auth/discord/start");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_FALSE(start[0].header("Authorization"));
    EXPECT_EQ(start[0].request_body_length, 2u);

    // Reading the capture also ends it. A new one must run from here on, because TearDown reads it
    // once more.
    const std::string log = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    // Finding the expected line first proves that the log was captured at all; on an empty text
    // the two checks for absence would pass without meaning.
    EXPECT_NE(log.find("bulut: giriş yapıldı"), std::string::npos) << log;
    EXPECT_EQ(log.find(id), std::string::npos);
    EXPECT_EQ(log.find(secret), std::string::npos);
}

TEST_F(CloudLogin, StartFailuresLeaveNothingPending) {
    // Both ids are valid in the address cases, so only the address can be the reason for the
    // refusal.
    const nlohmann::json ok_ids = {{"login_id", "a"}, {"poll_secret", "b"}};
    auto with_url = [&](const char* u) {
        auto j = ok_ids;
        j["url"] = u;
        return nlohmann::json{{"json", j}};
    };
    struct Case {
        const char* what;
        nlohmann::json scenario;
        // Null where only the beginning of the message is fixed; the loop then checks the prefix.
        const char* text;
    } cases[] = {
        {"plain http", with_url("http://discord.com/oauth2/authorize"), "beklenmeyen giriş adresi"},
        {"look-alike host", with_url("https://discord.com.example/x"), "beklenmeyen giriş adresi"},
        {"other host", with_url("https://example.com/oauth2/authorize"),
         "beklenmeyen giriş adresi"},
        {"bare root", with_url("https://discord.com"), "beklenmeyen giriş adresi"},
        {"html 502", {{"status", 502}, {"body", "<html>bad gateway</html>"}}, nullptr},
        {"400 message", {{"status", 400}, {"json", {{"error", {{"message", "hata"}}}}}}, "hata"},
        {"400 bare",
         {{"status", 400}, {"json", nlohmann::json::object()}},
         "Discord girişi başlatılamadı"},
        {"no secret",
         {{"json", {{"url", "https://discord.com/oauth2/authorize"}, {"login_id", "a"}}}},
         "sunucu yanıtı eksik"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_fake->scenario("/v1/auth/discord/start", c.scenario);
        auto r = start_discord_login(m_session);
        ASSERT_FALSE(r);
        if (c.text) {
            EXPECT_EQ(failed_text(r), c.text);
        } else {
            EXPECT_TRUE(failed_text(r).starts_with("sunucu yanıtı okunamadı: ")) << failed_text(r);
        }
        EXPECT_FALSE(m_session->login_pending);
        // The event list is not cleared between the cases, so this also shows that none of the
        // earlier ones published anything.
        EXPECT_TRUE(events().empty());
    }
    // The fake answers the start normally again, so that the next failure can only come from the
    // thread start.
    m_fake->clear_scenario("/v1/auth/discord/start");

    {
        SCOPED_TRACE("thread start fails");
        m_clock.fail_spawn = 1;
        auto r = start_discord_login(m_session);
        ASSERT_FALSE(r);
        EXPECT_NE(failed_text(r).find("iş parçacığı oluşturulamadı"), std::string::npos);
        EXPECT_FALSE(m_session->login_pending);
        EXPECT_FALSE(cloud_status(*m_session).login_pending);
        // The pending state goes out before the thread is started and is taken back when that
        // fails. Exactly two events are expected because the refused starts above published none.
        ASSERT_EQ(events().size(), 2u);
        EXPECT_TRUE(events()[0].login_pending);
        EXPECT_FALSE(events()[1].login_pending);
    }
    {
        SCOPED_TRACE("not configured");
        ::unsetenv("TULMO_SERVER");
        auto r = start_discord_login(m_session);
        ASSERT_FALSE(r);
        const auto* api = std::get_if<ApiError>(&r.error());
        ASSERT_TRUE(api);
        EXPECT_EQ(api->code, "not_configured");
        // 0 is no HTTP status: it marks an error made on this side, without a reply from the
        // service.
        EXPECT_EQ(api->status, 0);
        EXPECT_FALSE(m_session->login_pending);
    }
}

TEST_F(CloudLogin, PollFailuresRecordTheirText) {
    // The first four answers come with status 200 and fail by their content: 1.5e9 is written as a
    // JSON float, and 18446744073709551615 is 2^64 - 1, above the int64 maximum of
    // 9223372036854775807. The last two fail by their status, and the text is the service's
    // message if it sent one, else a fixed one.
    struct Case {
        const char* what;
        nlohmann::json answer;
        int status;
        const char* text;
    } cases[] = {
        {"fractional expiry",
         {{"token", "t"}, {"expires_at", 1.5e9}, {"user", good_answer("t")["user"]}},
         200,
         "sunucu yanıtı eksik"},
        {"expiry past int64",
         nlohmann::json::parse(
             R"({"token":"t","expires_at":18446744073709551615,"user":{"id":"u","name":"n","username":"m"}})"),
         200, "sunucu yanıtı eksik"},
        {"token with line end", good_answer("t\r\nX-Evil: 1"), 200, "sunucu yanıtı eksik"},
        {"user without username",
         {{"token", "t"}, {"expires_at", 5}, {"user", {{"id", "u"}, {"name", "n"}}}},
         200,
         "sunucu yanıtı eksik"},
        {"403 message", {{"error", {{"message", "reddedildi"}}}}, 403, "reddedildi"},
        {"403 bare", nlohmann::json::object(), 403, "Discord girişi tamamlanmadı"},
    };
    // wait_attempt counts distinct ids since the start of the test, so each case needs the next
    // index; index 0 would return the finished first attempt again.
    std::size_t attempt = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(start_discord_login(m_session));
        auto [id, secret] = wait_attempt(attempt++);
        m_fake->set_login(id, secret, c.answer, c.status);
        // The error is in place by the time the pending flag drops.
        ASSERT_TRUE(wait_for([&] { return !m_session->login_pending; }));
        const auto st = cloud_status(*m_session);
        EXPECT_EQ(st.login_error.value_or(""), c.text);
        EXPECT_FALSE(st.user);
        EXPECT_FALSE(fs::exists(m_dir / "cloud.json"));
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    EXPECT_NE(log.find("bulut: giriş başarısız — reddedildi"), std::string::npos) << log;
    EXPECT_NE(log.find("bulut: giriş başarısız — sunucu yanıtı eksik"), std::string::npos);
}

TEST_F(CloudLogin, WaitingForeverTimesOutAfterTenMinutes) {
    ASSERT_TRUE(start_discord_login(m_session));
    // Ten virtual minutes are 400 real polls of the fake service: on a busy
    // machine each can take tens of milliseconds.
    ASSERT_TRUE(wait_for([&] { return !m_session->login_pending; }, 120000));
    EXPECT_EQ(cloud_status(*m_session).login_error.value_or(""),
              "Discord girişi zaman aşımına uğradı");
    // The virtual time grows in steps of 1500. After 400 waits it is exactly 600,000, which is not
    // yet over the limit; wait 401 brings 601,500, the one multiple of 1500 that both checks
    // accept.
    EXPECT_GT(m_clock.ms.load(), 600'000);
    EXPECT_LE(m_clock.ms.load(), 601'500);
}

TEST_F(CloudLogin, ServiceDownDoesNotEndTheAttempt) {
    ASSERT_TRUE(start_discord_login(m_session));
    // The pair is taken before the replies are disturbed, and approving the same pair later shows
    // that the old attempt survived instead of a new one taking over.
    auto [id, secret] = wait_attempt();
    // Replies cut short are transport failures: the poll goes on.
    m_fake->scenario("/v1/auth/poll", {{"body", "{\"token\":\"x\"}"}, {"close_after", 0}});
    // One poll may already be under way when the scenario changes. Three more are asked for, so at
    // least one was sent after a reply that had been cut short.
    const auto polls = requests_to("/v1/auth/poll").size();
    ASSERT_TRUE(wait_for([&] { return requests_to("/v1/auth/poll").size() >= polls + 3; }));
    EXPECT_TRUE(m_session->login_pending);
    EXPECT_FALSE(cloud_status(*m_session).login_error);
    m_fake->clear_scenario("/v1/auth/poll");
    m_fake->set_login(id, secret, good_answer("tok-b"));
    ASSERT_TRUE(wait_for([&] { return m_session->saved().has_value(); }));
}

TEST_F(CloudLogin, NewerStartCancelAndSignOutSupersedeAPoll) {
    ASSERT_TRUE(start_discord_login(m_session));
    auto first = wait_attempt(0);
    ASSERT_TRUE(start_discord_login(m_session));
    auto second = wait_attempt(1);
    EXPECT_NE(first.first, second.first);
    // The first attempt is no longer asked about; approving it does nothing.
    m_fake->set_login(first.first, first.second, good_answer("tok-old"));
    // That nothing happens cannot be waited for, so the test allows a fixed time: 100 ms is room
    // for many polls at 2 ms a wait, enough for a live attempt to pick up the approval.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(m_session->saved());
    EXPECT_TRUE(m_session->login_pending);

    // Cancel: pending false at once, no error, nothing stored afterwards.
    const auto before = events().size();
    cancel_discord_login(*m_session);
    // The exact count holds because cancelling publishes once before it returns, and the attempt
    // that still waits publishes nothing meanwhile.
    ASSERT_EQ(events().size(), before + 1);
    EXPECT_FALSE(events().back().login_pending);
    EXPECT_FALSE(events().back().login_error);
    m_fake->set_login(second.first, second.second, good_answer("tok-2"));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(m_session->saved());
    EXPECT_FALSE(cloud_status(*m_session).login_error);

    // Cancel without a sign-in still publishes once.
    cancel_discord_login(*m_session);
    // One event for each of the two cancels; the approval given in between added none.
    EXPECT_EQ(events().size(), before + 2);

    // Sign-out while pending: nothing stored even when approved afterwards.
    ASSERT_TRUE(start_discord_login(m_session));
    // Index 2, as the ids of the two earlier attempts are still in the request history.
    auto third = wait_attempt(2);
    sign_out(*m_session);
    EXPECT_FALSE(m_session->login_pending);
    m_fake->set_login(third.first, third.second, good_answer("tok-3"));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(m_session->saved());
    EXPECT_FALSE(fs::exists(m_dir / "cloud.json"));
}

TEST_F(CloudLogin, SignOutForgetsAtOnceAndTellsTheService) {
    m_fake->add_user("tok-1", {{"id", "u1"}, {"name", "Ada"}, {"username", "ada"}});
    // Stores a session directly, without a login, so the logout is the first request the fake
    // sees.
    save_cloud_session(*m_session,
                       CloudSaved{"tok-1", 4102444800, CloudUser{"u1", "Ada", "ada", {}}});
    ASSERT_TRUE(fs::exists(m_dir / "cloud.json"));
    sign_out(*m_session);
    EXPECT_FALSE(m_session->saved());
    EXPECT_FALSE(fs::exists(m_dir / "cloud.json"));
    ASSERT_FALSE(events().empty());
    EXPECT_FALSE(events().back().user);
    // The service is told in the background, after the local state is already gone, so the request
    // has to be waited for.
    auto reqs = m_fake->wait_requests(1);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/v1/cloud/logout");
    EXPECT_EQ(reqs[0].header("Authorization").value_or(""), "Bearer tok-1");
    EXPECT_EQ(reqs[0].header("Content-Type").value_or(""), "application/json");
    EXPECT_EQ(reqs[0].request_body_length, 2u);
    // The hex form of the two bytes `{}`, an empty JSON object.
    EXPECT_EQ(reqs[0].request_body_head, "7b7d");

    // Signed out: no request, but the line and the event still come.
    const auto n = events().size();
    sign_out(*m_session);
    EXPECT_EQ(events().size(), n + 1);

    // The service gone: the failure is logged, the local sign-out happens.
    save_cloud_session(*m_session,
                       CloudSaved{"tok-1", 4102444800, CloudUser{"u1", "Ada", "ada", {}}});
    ::setenv("TULMO_SERVER", "http://127.0.0.1:1", 1);
    sign_out(*m_session);
    EXPECT_FALSE(m_session->saved());
    // The service is told in the background: wait for its failure line.
    // Stopping the capture to look leaves a short gap where a line would be
    // lost, so look seldom.
    std::string log;
    // At most 30 rounds of 300 ms, about 9 s. The pieces are joined in `log`, whose first piece
    // also holds the lines of the two earlier sign-outs.
    for (int i = 0; i < 30 && log.find("bulut: çıkış sunucuya iletilemedi (") == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(300ms);
        log += ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
    }
    EXPECT_NE(log.find("bulut: çıkış sunucuya iletilemedi ("), std::string::npos) << log;
    std::size_t lines = 0;
    for (auto p = log.find("bulut: çıkış yapıldı"); p != std::string::npos;
         p = log.find("bulut: çıkış yapıldı", p + 1))
        ++lines;
    // One line for each sign_out call above, the one without a session included.
    EXPECT_EQ(lines, 3u);
    // Only the first call reached the fake: the second had no session to end, and the third went
    // to another address.
    EXPECT_EQ(requests_to("/v1/cloud/logout").size(), 1u);
    EXPECT_EQ(log.find("tok-1"), std::string::npos);
}

}  // namespace
}  // namespace tulmo::core::cloud
