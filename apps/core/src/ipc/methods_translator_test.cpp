#include <optional>

#include <gtest/gtest.h>

#include "ipc/dispatch.h"
#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

// Without a Controller (the scan never takes its lock), on an empty tools
// folder: the plan counts every part of its tier.
TEST(TranslatorMethods, ScanAnswersTheProbeAndThePlan) {
    testing::ShellFolders folders;
    testing::ScopedEnv tools("TULMO_TOOLS_DIR", (folders.root() / "tools").string());
    // No loader: the probe starts no child (the test program is no probe).
    testing::ScopedEnv loader("TULMO_TEST_VULKAN_LOADER", "libtulmo-no-such-vulkan.so.1");
    ControllerHandle none;
    auto out = dispatch_method(none, "translator.scan", base::Json::object());
    ASSERT_TRUE(out) << out.error().message;
    ASSERT_TRUE(out->is_object());
    const auto& hw = (*out)["hardware"];
    for (const char* key : {"cpu", "gpus", "ram_gb", "threads", "vulkan"})
        EXPECT_TRUE(hw.contains(key)) << key;
    EXPECT_GT(hw["threads"].get<std::uint64_t>(), 0u);
    const auto& plan = (*out)["plan"];
    ASSERT_EQ(plan.size(), 4u);
    auto tier = plan["tier"].get<std::string>();
    auto stt = plan["stt"].get<std::string>();
    // No Vulkan: no card tier.
    EXPECT_TRUE(tier == "cpu" || tier == "lite") << tier;
    EXPECT_TRUE(plan["gpu"].is_null());
    std::uint64_t speech = 8'573'270u + (stt == "fast" ? 59'707'625u : 190'085'487u);
    EXPECT_EQ(plan["download_bytes"].get<std::uint64_t>(),
              tier == "lite" ? speech : speech + 2'489'909'760u + 32'128'658u);
}

TEST(TranslatorMethods, UnbuiltMethodsAreUnknown) {
    ControllerHandle none;
    for (const char* name : {"translator.status", "translator.install", "translator.text",
                             "translator.hold"}) {
        auto out = dispatch_method(none, name, base::Json::object());
        ASSERT_FALSE(out) << name;
        EXPECT_EQ(out.error().code, -32601) << name;
    }
}

}  // namespace
}  // namespace tulmo::core
