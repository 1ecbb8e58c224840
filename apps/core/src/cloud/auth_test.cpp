/*
 * Tests how a session turns into request header lines, how service replies turn into JSON values
 * or errors, and when a 401 signs the user out. Each test gets its own temporary data folder and a
 * session loaded from it, with reported state changes gathered in m_events. The header text of a
 * request also records which credentials it was sent with: the tests hand it back to
 * handle_api_response, which weighs a 401 against the session's present credentials.
 */
#include "cloud/auth.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"

namespace tulmo::core::cloud {
namespace {

namespace fs = std::filesystem;

class CloudAuth : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        m_dir = fs::temp_directory_path() / ("tulmo-cloud-auth-" + std::to_string(rd()));
        fs::create_directories(m_dir);
        ::setenv("TULMO_DATA_DIR", m_dir.c_str(), 1);
        base::reset_log_handle();
        // The server session value belongs to the process, not to m_session, so it is cleared here
        // and in TearDown to keep one test's value out of the next test's headers.
        set_server_session(std::nullopt);
        m_session = load_cloud_session(
            m_dir, [this](const CloudUserState& s) { m_events.push_back(s); }, 0);
    }
    void TearDown() override {
        set_server_session(std::nullopt);
        base::reset_log_handle();
        ::unsetenv("TULMO_DATA_DIR");
        fs::remove_all(m_dir);
    }
    // Saves a session with the given token, which also puts cloud.json in m_dir. Saving reports
    // nothing to m_events, and the event checks below rely on that. Stderr is captured only to
    // keep log lines out of the test output.
    void sign_in(const std::string& token) {
        ::testing::internal::CaptureStderr();
        save_cloud_session(*m_session, CloudSaved{token, 100, CloudUser{"u", "n", "m", {}}});
        ::testing::internal::GetCapturedStderr();
    }

    fs::path m_dir;
    std::shared_ptr<CloudSession> m_session;
    std::vector<CloudUserState> m_events;
};

TEST_F(CloudAuth, HeaderLines) {
    auto out = cloud_auth_headers(*m_session);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().status, 401);
    EXPECT_EQ(out.error().code, "signed_out");
    EXPECT_EQ(out.error().message, "Discord ile giriş yapman gerekiyor");

    sign_in("tok");
    EXPECT_EQ(cloud_auth_headers(*m_session).value(), "Authorization: Bearer tok\r\n");
    EXPECT_FALSE(set_server_session("a\r\nb"));
    // The length is given because a string built from the bare literal would end at the NUL and
    // hold just "a".
    EXPECT_FALSE(set_server_session(std::string("a\0b", 3)));
    EXPECT_TRUE(set_server_session("v"));
    EXPECT_EQ(cloud_auth_headers(*m_session).value(),
              "Authorization: Bearer tok\r\nX-Tulmo-Session: v\r\n");

    ::testing::internal::CaptureStderr();
    // A token with a line break could add a header line of its own, so the session answers as if
    // signed out.
    save_cloud_session(*m_session, CloudSaved{"t\r\nX: 1", 100, CloudUser{"u", "n", "m", {}}});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(cloud_auth_headers(*m_session).error().code, "signed_out");
}

TEST_F(CloudAuth, RepliesBecomeValuesOrApiErrors) {
    struct Case {
        std::uint16_t status;
        std::string body;
        std::string code;  // empty: a value
        std::string message;
    };
    // A 2xx body that is not JSON gives a null value, not an error. In error bodies code and
    // message fall back separately: {"code":"slow"} keeps its code but gets the general HTTP 429
    // text.
    for (const auto& c : std::vector<Case>{
             {204, "", "", ""},
             {200, "<html>", "", ""},
             {502, "<html>bad</html>", "http", "sunucu hatası (HTTP 502)"},
             {403, R"({"error":{"code":"forbidden","message":"yasak"}})", "forbidden", "yasak"},
             {400, R"({"error":"x"})", "http", "sunucu hatası (HTTP 400)"},
             {429, R"({"error":{"code":"slow"}})", "slow", "sunucu hatası (HTTP 429)"},
             {404, R"([1])", "http", "sunucu hatası (HTTP 404)"},
         }) {
        auto out = handle_api_response(*m_session, c.status, c.body, "");
        if (c.code.empty()) {
            ASSERT_TRUE(out) << c.body;
            EXPECT_TRUE(out->is_null()) << c.body;
        } else {
            ASSERT_FALSE(out) << c.body;
            EXPECT_EQ(out.error().status, c.status);
            EXPECT_EQ(out.error().code, c.code);
            EXPECT_EQ(out.error().message, c.message);
        }
    }
    EXPECT_EQ(handle_api_response(*m_session, 200, R"({"a":1})", "").value()["a"], 1);
}

TEST_F(CloudAuth, A401ToTheCurrentTokenSignsOutOnce) {
    sign_in("tok");
    const std::string sent =
        cloud_auth_headers(*m_session).value() + "Content-Type: application/json\r\n";
    ::testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            auto out = handle_api_response(*m_session, 401, "", sent);
            EXPECT_EQ(out.error().code, "http");
        });
    }
    for (auto& t : threads) t.join();
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string line = "bulut: oturum geçersiz, çıkış yapıldı";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    // The second search starts one past the first match, so npos proves that four simultaneous
    // 401s logged a single sign-out.
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(m_dir / "cloud.json"));
    EXPECT_FALSE(m_session->saved());
    ASSERT_EQ(m_events.size(), 1u);
    EXPECT_FALSE(m_events[0].user);
    EXPECT_FALSE(m_events[0].login_pending);
    EXPECT_FALSE(m_events[0].login_error);
}

TEST_F(CloudAuth, A401ToAnOlderTokenOrSessionValueChangesNothing) {
    sign_in("old");
    const std::string old_token = cloud_auth_headers(*m_session).value();
    sign_in("new");
    auto out =
        handle_api_response(*m_session, 401, R"({"error":{"code":"c","message":"m"}})", old_token);
    EXPECT_EQ(out.error().code, "c");
    EXPECT_EQ(m_session->saved()->token, "new");

    const std::string without_value = cloud_auth_headers(*m_session).value();
    ASSERT_TRUE(set_server_session("v2"));
    // The token is still current here, but the request went out before "v2" was set. The call
    // fails, yet the user stays signed in.
    EXPECT_FALSE(handle_api_response(*m_session, 401, "", without_value));
    EXPECT_EQ(m_session->saved()->token, "new");
    EXPECT_TRUE(fs::exists(m_dir / "cloud.json"));
    EXPECT_TRUE(m_events.empty());
}

}  // namespace
}  // namespace tulmo::core::cloud
