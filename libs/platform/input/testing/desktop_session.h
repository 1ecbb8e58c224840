#pragma once

// Shared by the platform and the core tests (tulmo-desktop-testing), so it
// stands on the platform layer alone.
//
// A private desktop for the tests: Xvfb on a free display number, a session
// bus, and (when asked) the openbox window manager. The test process's
// DISPLAY, DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR point at it while it
// lives, so every backend and every program the test starts uses it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "platform/process.h"

namespace tulmo::platform::testing {

class DesktopSession {
  public:
    struct Options {
        bool window_manager = true;
        bool session_bus = true;
    };
    // Nothing, with `why` filled, when Xvfb (or openbox, dbus-daemon) is not
    // installed or does not come up.
    static std::unique_ptr<DesktopSession> start(Options options, std::string& why);
    ~DesktopSession();

    const std::string& display() const { return m_display; }
    // Runs a program on this desktop and waits for it (xdotool, xprop).
    CapturedRun run(std::vector<std::string> argv, int timeout_ms = 20000);

  private:
    DesktopSession() = default;
    std::filesystem::path m_runtime;  // removed when the session ends
    std::string m_display;
    std::vector<Process> m_children;  // started first, stopped last
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved_env;

    void set_env(const std::string& name, const std::string& value);
};

// A program started with its standard output captured line by line.
class LineChild {
  public:
    static base::Result<LineChild> start(std::vector<std::string> argv);
    // The next line within `timeout_ms`; empty when none came.
    std::string next_line(int timeout_ms);
    // Reads lines until one starts with `prefix`; that line, or empty.
    std::string wait_for(const std::string& prefix, int timeout_ms);
    ~LineChild();
    LineChild(LineChild&&) = default;
    LineChild& operator=(LineChild&&) = default;

  private:
    LineChild() = default;
    Process m_process;
    UniqueFd m_out;
};

// The path of the test window program (typing_target/main.cpp).
std::string typing_target_path();

}  // namespace tulmo::platform::testing
