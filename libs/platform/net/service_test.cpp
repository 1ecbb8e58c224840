#include "platform/net/service.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/net/service_build.h"
#include "platform/testing/test_support.h"

namespace tulmo::platform::net {
namespace {

using platform::testing::TempDir;

bool build_has_service() { return build::kServiceUrl[0] != '\0'; }

TEST(OnlineBaseUrl, ServerVariableWinsWithoutTrailingSlashes) {
    ::setenv("TULMO_SERVER", "http://127.0.0.1:9//", 1);
    EXPECT_EQ(online_base_url(), "http://127.0.0.1:9");
    ::setenv("TULMO_SERVER", "///", 1);
    EXPECT_EQ(online_base_url(), "");
    ::unsetenv("TULMO_SERVER");
}

// Each case below runs in a child process, which reads its override file
// (or none) afresh. The child's folders go before it exits: std::_Exit runs
// no destructor.
class ServiceChild : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ServiceChild, NothingConfiguredSaysSo) {
    if (build_has_service()) GTEST_SKIP() << "this build carries the maker's service";
    auto run = [] {
        ::unsetenv("TULMO_TEST_OVERRIDES");
        ::unsetenv("TULMO_SERVER");
        auto a = online_base_url();
        auto b = tools_base_url();
        auto c = update_public_key();
        bool good = !a && !b && !c && a.error().text() == kServiceNotConfigured &&
                    b.error().text() == kServiceNotConfigured &&
                    c.error().text() == kServiceNotConfigured && !extra_ca_file() &&
                    !pinned_digest("x") && default_http_timeouts().connect.count() == 16'000 &&
                    default_http_timeouts().send.count() == 15'000 &&
                    default_http_timeouts().receive.count() == 30'000;
        return good ? 0 : 1;
    };
    EXPECT_EXIT(std::_Exit(run()), ::testing::ExitedWithCode(0), "");
}

TEST_F(ServiceChild, OverridesReplaceTheBuildValues) {
    auto run = [] {
        TempDir dir;
        const std::string key(128, 'a');
        const std::string pin = std::string(63, 'B') + "c";
        std::ofstream(dir / "o.json")
            << R"({"server_base": "http://127.0.0.1:7/", "update_public_key": ")" << key
            << R"(", "pins": {"motor.zip": ")" << pin << R"("}})";
        ::setenv("TULMO_TEST_OVERRIDES", (dir / "o.json").c_str(), 1);
        ::unsetenv("TULMO_SERVER");
        auto a = online_base_url();
        auto b = tools_base_url();
        auto c = update_public_key();
        bool good = a == "http://127.0.0.1:7" && b == "http://127.0.0.1:7/tools/" && c &&
                    *c == std::string(64, '\xaa') &&
                    pinned_digest("motor.zip") == std::string(63, 'b') + "c" &&
                    !pinned_digest("other");
        return good ? 0 : 1;
    };
    EXPECT_EXIT(std::_Exit(run()), ::testing::ExitedWithCode(0), "");
}

TEST_F(ServiceChild, ManifestCacheLifetimesOverride) {
    auto run = [] {
        TempDir dir;
        std::ofstream(dir / "o.json") << R"({"manifest_cache_s": {"none": 2}})";
        ::setenv("TULMO_TEST_OVERRIDES", (dir / "o.json").c_str(), 1);
        auto l = manifest_cache_lifetimes();  // what is left out keeps its built-in value
        return l && l->found == 3600 && l->none == 2 ? 0 : 1;
    };
    EXPECT_EXIT(std::_Exit(run()), ::testing::ExitedWithCode(0), "");
    ::unsetenv("TULMO_TEST_OVERRIDES");
    EXPECT_FALSE(manifest_cache_lifetimes());
}

TEST_F(ServiceChild, OtherModulesKeysAreHandedOn) {
    auto run = [] {
        TempDir dir;
        std::ofstream(dir / "o.json") << R"({"classify_waits_ms": {"idle": 300}, )"
                                      << R"("classify_delay_ms": 7, "onnxruntime_library": "/x"})";
        ::setenv("TULMO_TEST_OVERRIDES", (dir / "o.json").c_str(), 1);
        auto waits = test_override("classify_waits_ms");
        bool good = waits && (*waits)["idle"] == 300 && test_override("classify_delay_ms") == 7 &&
                    test_override("onnxruntime_library") == "/x" && !test_override("pins") &&
                    !pinned_digest("yamnet.onnx");
        return good ? 0 : 1;
    };
    EXPECT_EXIT(std::_Exit(run()), ::testing::ExitedWithCode(0), "");
}

TEST_F(ServiceChild, ToolsBaseOverride) {
    auto run = [] {
        TempDir dir;
        std::ofstream(dir / "o.json") << R"({"tools_base": "http://127.0.0.1:8/t/tools/"})";
        ::setenv("TULMO_TEST_OVERRIDES", (dir / "o.json").c_str(), 1);
        return tools_base_url() == "http://127.0.0.1:8/t/tools/" ? 0 : 1;
    };
    EXPECT_EXIT(std::_Exit(run()), ::testing::ExitedWithCode(0), "");
}

TEST_F(ServiceChild, BadOverridesStopTheProgram) {
    struct Case {
        const char* json;
        const char* says;
    };
    const Case cases[] = {
        {R"({"update_public_key": "abc"})", "gömülü güncelleme anahtarı"},
        {R"({"update_public_key": ")"
         "0g"
         R"("})",
         "gömülü güncelleme anahtarı"},
        {R"({"server": "x"})", "bilinmeyen anahtar \"server\""},
        {R"({"server_base": 5})", "\"server_base\" bir metin olmalı"},
        {R"({"timeouts_ms": {"connect": "1"}})", "\"timeouts_ms\".\"connect\" bir sayı olmalı"},
        {R"({"timeouts_ms": {"dns": 1}})", "bilinmeyen anahtar"},
        {R"({"pins": {"a": "00"}})", "64 onaltılık basamak"},
        {R"({"manifest_cache_s": {"found": -1}})",
         "\"manifest_cache_s\".\"found\" bir sayı olmalı"},
        {R"({"manifest_cache_s": {"always": 1}})", "bilinmeyen anahtar \"manifest_cache_s\""},
        {R"({"classify_waits_ms": {"start": -1}})",
         "\"classify_waits_ms\".\"start\" bir sayı olmalı"},
        {R"({"classify_waits_ms": {"nap": 1}})",
         "bilinmeyen anahtar \"classify_waits_ms\".\"nap\""},
        {R"({"classify_delay_ms": "1"})", "\"classify_delay_ms\" bir sayı olmalı"},
        {R"({"onnxruntime_library": 1})", "\"onnxruntime_library\" bir metin olmalı"},
        {R"({"youtube": {"signin": "http://a", "account": "http://a", "video_domain": "a"}})",
         "\"youtube\".\"video\" eksik"},
        {R"({"youtube": {"signin": "file:///x", "video": "http://a", "video_domain": "a",
             "account": "http://a"}})",
         "\"youtube\".\"signin\" geçersiz"},
        {R"([1])", "bir JSON nesnesi olmalı"},
    };
    for (const auto& c : cases) {
        auto child = [&] {
            // The program stops here, before any destructor: the override
            // file is kept in memory, so that nothing of it is left behind.
            const int fd = ::memfd_create("o.json", 0);
            const std::string_view json = c.json;
            if (fd < 0 || ::write(fd, json.data(), json.size()) != ssize_t(json.size()))
                std::_Exit(3);
            ::setenv("TULMO_TEST_OVERRIDES", fmt::format("/proc/self/fd/{}", fd).c_str(), 1);
            (void)update_public_key();
            std::_Exit(0);
        };
        EXPECT_DEATH(child(), c.says) << c.json;
    }
}

}  // namespace
}  // namespace tulmo::platform::net
