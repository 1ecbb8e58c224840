// A core under a few seconds of mixed load, then shut down in order. In the
// sanitizer build the core runs the leak check just before it exits, and a
// leak ends it with the sanitizer's exit code; elsewhere this is a plain
// load-and-shutdown test.

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::Json;

TEST(LeakCheck, MixedLoadThenShutdownLeavesNothing) {
    ControllerCore core({{1, 0.3}, {2, 0.5}});
    {
        RpcClient sub = core.subscriber();
        RpcClient client = core.connect();
        const fs::path tone = core.make_tone("new.wav", 0.2);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        int round = 0;
        while (std::chrono::steady_clock::now() < until) {
            call(client, "status");
            call(client, "sounds.list");
            call(client, "settings.get");
            call(client, "transcribe.status");
            call(client, "transcribe.get", R"({"id": 1})");
            call(client, "play", Json{{"id", 1 + round % 2}, {"target", "speaker"}}.dump());
            call(client, "sounds.update_many",
                 Json{{"ids", {1}}, {"name", fmt::format("ses {}", round)}}.dump());
            // Malformed and wrong-typed requests take the error paths too.
            call(client, "sounds.peaks", R"({"id":"x"})");
            call(client, "sounds.import", Json{{"paths", {"/dev/zero"}}}.dump());
            if (round % 5 == 0) {
                const Json added =
                    call(client, "sounds.import", Json{{"paths", {tone.string()}}}.dump());
                for (const auto& s : added["result"]["added"]) {
                    call(client, "sounds.remove_many", Json{{"ids", {s["id"]}}}.dump());
                }
            }
            ASSERT_TRUE(client.send_line("{not json"));
            ASSERT_TRUE(client.read_line());
            ++round;
        }
        call(client, "stop_all");
    }
    ASSERT_TRUE(core.core.signal(SIGINT));
    const auto code = core.core.wait_exit(60'000);
    ASSERT_TRUE(code);
    std::string leaks;
    for (const auto& line : core.core.stderr_lines()) {
        if (line.find("LeakSanitizer") != std::string::npos ||
            line.find("leak of") != std::string::npos) {
            leaks += line + "\n";
        }
    }
    EXPECT_EQ(*code, 0) << leaks;
    EXPECT_EQ(leaks, "");
}

}  // namespace
}  // namespace tulmo::e2e
