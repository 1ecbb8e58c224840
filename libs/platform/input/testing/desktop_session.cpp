#include "platform/input/testing/desktop_session.h"

#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/folders.h"
#include "platform/fd.h"

namespace tulmo::platform::testing {

namespace {

// One line (without its line feed) from `fd` within `timeout_ms`; empty
// when none came.
std::string read_line(int fd, int timeout_ms) {
    std::string line;
    const std::int64_t deadline = monotonic_ms() + timeout_ms;
    while (monotonic_ms() < deadline) {
        auto ready = poll_one(fd, POLLIN, static_cast<int>(deadline - monotonic_ms()));
        if (!ready || *ready == 0) break;
        char c;
        if (::read(fd, &c, 1) <= 0) break;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return line;
}

bool installed(const std::string& name) { return find_program(name, nullptr).has_value(); }

// Starts `argv` with an extra descriptor `fd` for its "-displayfd" or
// "--print-address" answer and reads that first line.
std::optional<std::string> start_and_read(std::vector<std::string> argv, std::vector<Process>& out,
                                          int timeout_ms) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd read_end(fds[0]), write_end(fds[1]);
    for (auto& a : argv) {
        if (auto at = a.find("@FD@"); at != std::string::npos) {
            a.replace(at, 4, std::to_string(write_end.get()));
        }
    }
    SpawnOptions options;
    options.argv = std::move(argv);
    options.keep_fds = {write_end.get()};
    options.stdout_mode = StdioMode::null;
    options.stderr_mode = StdioMode::null;
    auto child = spawn_process(options);
    if (!child) return std::nullopt;
    write_end.reset();
    out.push_back(std::move(*child));
    std::string line = read_line(read_end.get(), timeout_ms);
    if (line.empty()) return std::nullopt;
    return line;
}

}  // namespace

std::unique_ptr<DesktopSession> DesktopSession::start(Options options, std::string& why) {
    for (const char* program : {"Xvfb", "xdotool"}) {
        if (!installed(program)) {
            why = std::string(program) + " is not installed: no desktop to test on";
            return nullptr;
        }
    }
    if (options.window_manager && !installed("openbox")) {
        why = "openbox is not installed: no window manager to test with";
        return nullptr;
    }
    if (options.session_bus && !installed("dbus-daemon")) {
        why = "dbus-daemon is not installed: no session bus to test with";
        return nullptr;
    }
    std::unique_ptr<DesktopSession> s(new DesktopSession());
    std::string tmpl = "/tmp/tulmo-desktop-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        why = "no temporary folder";
        return nullptr;
    }
    s->m_runtime = tmpl;
    s->set_env("XDG_RUNTIME_DIR", s->m_runtime.string());
    // GTK programs would otherwise look for the user's settings service.
    s->set_env("GSETTINGS_BACKEND", "memory");
    auto number = start_and_read({"Xvfb", "-displayfd", "@FD@", "-screen", "0", "1024x768x24",
                                  "-nolisten", "tcp", "-noreset"},
                                 s->m_children, 10000);
    if (!number) {
        why = "Xvfb did not start";
        return nullptr;
    }
    s->m_display = ":" + *number;
    s->set_env("DISPLAY", s->m_display);
    if (options.session_bus) {
        auto address = start_and_read(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=@FD@"},
            s->m_children, 10000);
        if (!address) {
            why = "dbus-daemon did not start";
            return nullptr;
        }
        s->set_env("DBUS_SESSION_BUS_ADDRESS", *address);
    } else {
        s->set_env("DBUS_SESSION_BUS_ADDRESS", "");
    }
    if (options.window_manager) {
        SpawnOptions wm;
        wm.argv = {"openbox", "--sm-disable"};
        wm.stdout_mode = StdioMode::null;
        wm.stderr_mode = StdioMode::null;
        auto child = spawn_process(wm);
        if (!child) {
            why = "openbox did not start";
            return nullptr;
        }
        s->m_children.push_back(std::move(*child));
        // Up once it names itself on the root window.
        const std::int64_t deadline = monotonic_ms() + 10000;
        while (true) {
            auto r = s->run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
            if (r.status == 0 && r.output.find("window id") != std::string::npos) break;
            if (monotonic_ms() > deadline) {
                why = "openbox did not come up";
                return nullptr;
            }
            ::usleep(50'000);
        }
    }
    return s;
}

DesktopSession::~DesktopSession() {
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        (void)it->kill();
        (void)it->wait_for(5000);
    }
    for (auto it = m_saved_env.rbegin(); it != m_saved_env.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
    std::error_code ec;
    if (!m_runtime.empty()) std::filesystem::remove_all(m_runtime, ec);
}

void DesktopSession::set_env(const std::string& name, const std::string& value) {
    m_saved_env.emplace_back(name, base::env_var(name.c_str()));
    ::setenv(name.c_str(), value.c_str(), 1);
}

CapturedRun DesktopSession::run(std::vector<std::string> argv, int timeout_ms) {
    SpawnOptions options;
    options.argv = std::move(argv);
    options.stderr_mode = StdioMode::null;
    auto r = run_captured(options, timeout_ms);
    if (!r) return CapturedRun{-1, r.error().text()};
    return *r;
}

base::Result<LineChild> LineChild::start(std::vector<std::string> argv) {
    SpawnOptions options;
    options.argv = std::move(argv);
    options.stdout_mode = StdioMode::capture;
    options.stderr_mode = StdioMode::null;
    LineChild c;
    c.m_process = TULMO_TRY(spawn_process(options));
    c.m_out = c.m_process.take_stdout();
    return c;
}

std::string LineChild::next_line(int timeout_ms) { return read_line(m_out.get(), timeout_ms); }

std::string LineChild::wait_for(const std::string& prefix, int timeout_ms) {
    const std::int64_t deadline = monotonic_ms() + timeout_ms;
    while (monotonic_ms() < deadline) {
        std::string line = next_line(static_cast<int>(deadline - monotonic_ms()));
        if (line.rfind(prefix, 0) == 0) return line;
    }
    return {};
}

LineChild::~LineChild() {
    if (m_process.valid()) {
        (void)m_process.kill();
        (void)m_process.wait_for(5000);
    }
}

std::string typing_target_path() { return TULMO_TYPING_TARGET; }

}  // namespace tulmo::platform::testing
