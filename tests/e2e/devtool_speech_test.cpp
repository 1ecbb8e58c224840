// tulmo-devtool hardware and clipboard from outside: the probe's facts and
// its recommendation as two JSON lines, and the clipboard on a private
// desktop (and its refusal without one).

#ifdef TULMO_DEVTOOL_BIN

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "platform/process.h"
#ifdef TULMO_CLIPBOARD_PEER
#include "platform/input/testing/desktop_session.h"
#endif

#include "support/program_run.h"

namespace {

using tulmo::base::Json;

// Runs the hardware probe and the clipboard commands as separate programs and checks what they
// print and how they exit. The probe's facts depend on the machine, so only their presence, types
// and allowed values are tested. The clipboard round trip needs a private desktop, with xclip as
// the other program on it, and is skipped when that desktop cannot start.
class DevtoolSpeech : public tulmo::e2e::ProgramTest {
  protected:
    DevtoolSpeech() : ProgramTest("tulmo-e2e-speech") {}
};

TEST_F(DevtoolSpeech, HardwarePrintsTheProbeAndItsChoice) {
    const auto r = run({TULMO_DEVTOOL_BIN, "hardware"});
    ASSERT_EQ(r.status, 0);
    const auto nl = r.output.find('\n');
    ASSERT_NE(nl, std::string::npos);
    // The first line holds the facts; everything after it is parsed as the recommendation.
    const Json info = Json::parse(r.output.substr(0, nl));
    const Json plan = Json::parse(r.output.substr(nl + 1));
    for (const char* key : {"cpu", "gpus", "ram_gb", "threads", "vulkan"}) {
        EXPECT_TRUE(info.contains(key)) << key;
    }
    EXPECT_TRUE(info["gpus"].is_array());
    EXPECT_GT(info["threads"].get<int>(), 0);
    EXPECT_TRUE(plan["tier"] == "gpu" || plan["tier"] == "cpu" || plan["tier"] == "lite");
    EXPECT_TRUE(plan["stt"] == "fast" || plan["stt"] == "balanced");
}

TEST_F(DevtoolSpeech, ClipboardWithoutADisplayIsRefused) {
    // env -u drops DISPLAY for this one command, so the result is the same when the tests run
    // inside a desktop.
    const auto r = run({"/usr/bin/env", "-u", "DISPLAY", TULMO_DEVTOOL_BIN, "clipboard", "get"});
    EXPECT_EQ(r.status, 1);
}

#ifdef TULMO_CLIPBOARD_PEER
TEST_F(DevtoolSpeech, ClipboardSetAndGet) {
    std::string why;
    auto desktop = tulmo::platform::testing::DesktopSession::start({false, false}, why);
    if (!desktop) GTEST_SKIP() << why;
    tulmo::platform::SpawnOptions options;
    options.argv = {TULMO_DEVTOOL_BIN, "clipboard", "set", "yapıştır beni"};
    options.stdin_mode = options.stdout_mode = options.stderr_mode =
        tulmo::platform::StdioMode::null;
    // Spawned rather than run to its end: under X11 the copying program itself hands out the text,
    // so the setter has to stay alive while others read it.
    auto setter = tulmo::platform::spawn_process(options);
    ASSERT_TRUE(setter);
    std::string got;
    // The setter takes the clipboard at some moment after its start, so this polls up to 200 times
    // with 10 ms pauses, at least 2 s in all.
    for (int i = 0; i < 200 && got != "yapıştır beni"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        got = desktop->run({"xclip", "-o", "-selection", "clipboard"}).output;
    }
    EXPECT_EQ(got, "yapıştır beni");
    const auto read = desktop->run({TULMO_DEVTOOL_BIN, "clipboard", "get"});
    // get adds a newline of its own to the text.
    EXPECT_EQ(read.output, "yapıştır beni\n");
    // Another program's copy ends the setter.
    ASSERT_EQ(
        desktop
            ->run({"/bin/sh", "-c", "echo başka | xclip -i -selection clipboard >/dev/null 2>&1"})
            .status,
        0);
    // Losing the clipboard to xclip should end the setter within 5000 ms. The first check covers
    // the wait itself, the second that the process really ended with status 0.
    auto ended = setter->wait_for(5000);
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, std::optional<int>(0));
}
#endif

}  // namespace

#endif
