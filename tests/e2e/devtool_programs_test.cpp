// tulmo-devtool and the programs of its commands: every command it lists
// runs its own program, and every command that decodes is that program again
// as the jailed decoder child.

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/process.h"

#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using tulmo::e2e::read_file;

// What tulmo-devtool answers when a command's program cannot be started.
constexpr int kNotStarted = 127;

class DevtoolPrograms : public tulmo::e2e::ProgramTest {
  protected:
    DevtoolPrograms() : ProgramTest("tulmo-e2e-programs") {}

    // The commands of the usage text tulmo-devtool prints without one.
    std::vector<std::string> listed_commands() {
        tulmo::platform::SpawnOptions o;
        o.argv = {TULMO_DEVTOOL_BIN};
        o.stdin_mode = tulmo::platform::StdioMode::null;
        o.stdout_mode = tulmo::platform::StdioMode::null;
        o.stderr_mode = tulmo::platform::StdioMode::capture;
        auto child = tulmo::platform::spawn_process(o);
        EXPECT_TRUE(child) << child.error().text();
        if (!child) return {};
        auto err = child->take_stderr();
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(err.get(), buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<std::size_t>(n));
        auto status = child->wait();
        EXPECT_TRUE(status && *status == 2);
        std::vector<std::string> names;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("  ")) continue;
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
        return names;
    }

    bool ffmpeg(std::vector<std::string> args) {
        std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-y", "-v", "error"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv).status == 0;
    }
};

TEST_F(DevtoolPrograms, EveryListedCommandStartsItsProgram) {
    const auto names = listed_commands();
    ASSERT_GE(names.size(), 20u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (const auto& name : names) {
        // Without arguments most commands print their usage (2); hardware
        // prints the probe (0). The tool itself answers 127 when the
        // command's program could not be started.
        const auto r = run({TULMO_DEVTOOL_BIN, name});
        EXPECT_GE(r.status, 0) << name;
        EXPECT_LE(r.status, 2) << name;
        EXPECT_NE(r.status, kNotStarted) << name;
    }
    EXPECT_EQ(run({TULMO_DEVTOOL_BIN, "no-such-command"}).status, 2);
}

TEST_F(DevtoolPrograms, EveryDecodingCommandIsItsOwnDecoderChild) {
    const std::string opus = (m_dir / "v.opus").string();
    ASSERT_TRUE(ffmpeg(
        {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.5", "-c:a", "libopus", opus}));
    const std::string out = (m_dir / "out.wav").string();
    const std::vector<std::vector<std::string>> commands = {
        {"loudness", opus},           {"export", opus, out, "wav"},   {"effects", opus, out},
        {"trim", opus, out, "0:100"}, {"voice-block", "pitch", opus},
    };
    for (const auto& args : commands) {
        std::vector<std::string> argv = {TULMO_DEVTOOL_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        const fs::path log = m_dir / "data" / "core.log";
        fs::remove(log);
        EXPECT_EQ(run(argv).status, 0) << args[0];
        EXPECT_NE(read_file(log).find("yedek çözücüyle (FFmpeg çözücü süreci) açıldı"),
                  std::string::npos)
            << args[0];
    }
}

}  // namespace
