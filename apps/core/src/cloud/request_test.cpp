/*
 * Drives cloud_request against a local fake service and checks what goes over the wire, what is
 * refused beforehand and how failures come back. SetUp stores a session with the token "tok", so
 * the tests begin signed in.
 */
#include "cloud/request.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/log.h"
#include "platform/net/service.h"
#include "platform/testing/fake_maker.h"

#include "cloud/auth.h"
#include "cloud/testing/served.h"

namespace tulmo::core::cloud {
namespace {

namespace fs = std::filesystem;
using platform::testing::FakeMaker;

class CloudRequest : public testing::ServedCloudTest {
  protected:
    void SetUp() override {
        // Trailing slashes go before the path is appended.
        start_served("request", "///");
        // Without a running service the rest of the setup has nothing to work with; a fatal
        // failure in start_served does not leave this function by itself.
        if (HasFatalFailure()) return;
        m_session = load_cloud_session(m_dir, nullptr, 0);
        ::testing::internal::CaptureStderr();
        save_cloud_session(*m_session, CloudSaved{"tok", 100, CloudUser{"u", "n", "m", {}}});
        ::testing::internal::GetCapturedStderr();
    }
    void TearDown() override { stop_served(); }

    std::shared_ptr<CloudSession> m_session;
};

TEST_F(CloudRequest, SendsTheTargetAndHeadersAsGiven) {
    m_fake->scenario("/v1/cloud/market", {{"status", 200}, {"body", R"({"ok":1})"}});
    auto out = cloud_request(*m_session, "GET", "/v1/cloud/market?page=2&q=a%20b", std::nullopt);
    ASSERT_TRUE(out) << cloud_error_text(out.error());
    EXPECT_EQ((*out)["ok"], 1);

    m_fake->scenario("/v1/cloud/x", {{"status", 204}, {"body", ""}});
    auto posted =
        cloud_request(*m_session, "POST", "/v1/cloud/x", base::Json{{"b", 1}, {"a", "ş"}});
    ASSERT_TRUE(posted) << cloud_error_text(posted.error());
    // An empty 204 reply counts as a success with a null value, not as broken JSON.
    EXPECT_TRUE(posted->is_null());

    auto log = m_fake->wait_requests(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].request_line, "GET /v1/cloud/market?page=2&q=a%20b HTTP/1.1");
    EXPECT_EQ(log[0].header("Authorization"), "Bearer tok");
    EXPECT_FALSE(log[0].header("X-Tulmo-Session"));
    EXPECT_FALSE(log[0].header("Content-Type"));
    EXPECT_EQ(log[1].path, "/v1/cloud/x");
    EXPECT_EQ(log[1].header("Content-Type"), "application/json");
    // The length is counted in bytes: the compact text has 15 characters but 16 bytes, since "ş"
    // takes two.
    EXPECT_EQ(log[1].header("Content-Length"),
              std::to_string(std::string(R"({"a":"ş","b":1})").size()));
}

TEST_F(CloudRequest, RefusalsSendNothing) {
    struct Case {
        std::string method, path, text;
    };
    // The method is compared exactly, so "get" is refused just like "PUT". The last path hides
    // ".." in percent-encoding, which would lead out of /v1/cloud/ once decoded.
    for (const auto& c : std::vector<Case>{
             {"get", "/v1/cloud/x", "desteklenmeyen yöntem"},
             {"PUT", "/v1/cloud/x", "desteklenmeyen yöntem"},
             {"GET", "/v1/cloud", "izin verilmeyen yol: /v1/cloud"},
             {"GET", "/v1/auth/poll", "izin verilmeyen yol: /v1/auth/poll"},
             {"GET", "/v1/cloud/%2e%2e/auth", "izin verilmeyen yol: /v1/cloud/%2e%2e/auth"},
         }) {
        auto out = cloud_request(*m_session, c.method, c.path, std::nullopt);
        ASSERT_FALSE(out);
        // These refusals are made on this side and carry a plain error, so a caller can tell them
        // from an ApiError.
        ASSERT_TRUE(std::holds_alternative<base::Error>(out.error()));
        EXPECT_EQ(cloud_error_text(out.error()), c.text);
    }
    ::testing::internal::CaptureStderr();
    // Storing no session signs the user out; the request below must then fail while its headers
    // are built.
    save_cloud_session(*m_session, std::nullopt);
    ::testing::internal::GetCapturedStderr();
    auto out = cloud_request(*m_session, "GET", "/v1/cloud/x", std::nullopt);
    ASSERT_FALSE(out);
    EXPECT_EQ(std::get<ApiError>(out.error()).code, "signed_out");
    // Checked once at the end, so it covers the refused methods and paths as well as the
    // signed-out request.
    EXPECT_TRUE(m_fake->requests().empty());
}

TEST_F(CloudRequest, ErrorsOfTheServiceAndOfTheTransfer) {
    m_fake->scenario(
        "/v1/cloud/f",
        {{"status", 403}, {"body", R"({"error":{"code":"forbidden","message":"yasak"}})"}});
    auto out = cloud_request(*m_session, "GET", "/v1/cloud/f", std::nullopt);
    ASSERT_FALSE(out);
    const auto& api = std::get<ApiError>(out.error());
    EXPECT_EQ(api.status, 403);
    EXPECT_EQ(api.code, "forbidden");
    EXPECT_EQ(api.message, "yasak");

    // The body never ends, so only the limit of kCloudReplyLimit bytes can stop the transfer.
    m_fake->scenario("/v1/cloud/big", {{"status", 200}, {"endless", true}, {"body", ""}});
    auto big = cloud_request(*m_session, "GET", "/v1/cloud/big", std::nullopt);
    ASSERT_FALSE(big);
    EXPECT_EQ(cloud_error_text(big.error()), "yanıt çok büyük");

    ::unsetenv("TULMO_SERVER");
    // The build may bring an address of its own, which is used when the variable is unset; the
    // error checked below cannot occur then.
    if (platform::net::online_base_url()) GTEST_SKIP() << "this build has a service address";
    auto none = cloud_request(*m_session, "GET", "/v1/cloud/f", std::nullopt);
    ASSERT_FALSE(none);
    // Reaching this code also shows that the 403 above left the user signed in, since a missing
    // session would be reported before the address is looked up.
    EXPECT_EQ(std::get<ApiError>(none.error()).code, "not_configured");
    EXPECT_EQ(std::get<ApiError>(none.error()).status, 0);
    EXPECT_EQ(cloud_error_text(none.error()),
              "üreticinin web hizmeti bu derlemede yapılandırılmamış");
}

}  // namespace
}  // namespace tulmo::core::cloud
