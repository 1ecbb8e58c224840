/*
 * Gives the platform tests a temporary folder, command lines for the child program, and bounded
 * waits on a child's output and on its end.
 */
#include "platform/testing/test_support.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "platform/fd.h"

namespace fs = std::filesystem;

namespace tulmo::platform::testing {

TempDir::TempDir() {
    std::string tmpl = "/tmp/tulmo-platform-test-XXXXXX";
    // mkdtemp writes the chosen name over the X characters in place, so the template is a writable
    // string.
    if (!::mkdtemp(tmpl.data())) std::abort();
    m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code form does not throw on a file system error, which a destructor must not let
    // out.
    fs::remove_all(m_path, ec);
}

std::string testchild_path() { return TULMO_PLATFORM_TESTCHILD; }
std::string memchild_path() { return TULMO_PLATFORM_MEMCHILD; }

SpawnOptions testchild(std::vector<std::string> args) {
    SpawnOptions o;
    o.argv.push_back(testchild_path());
    for (auto& a : args) o.argv.push_back(std::move(a));
    return o;
}

std::string read_line(int fd, int timeout_ms) {
    std::string line;
    // Fixed once for the whole line, so bytes that trickle in do not extend it.
    const std::int64_t deadline = monotonic_ms() + timeout_ms;
    while (monotonic_ms() < deadline) {
        auto ready = poll_one(fd, POLLIN, static_cast<int>(deadline - monotonic_ms()));
        if (!ready || *ready == 0) break;
        char c;
        // One byte at a time, so nothing after the newline is consumed and the next call starts at
        // the next line.
        ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) break;
        if (c == '\n') return line;
        line.push_back(c);
    }
    // Reached on timeout, end of file or error; it may hold the start of an unfinished line.
    return line;
}

bool process_gone(std::int32_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    // The program name stands in parentheses and may contain some itself, so the last one counts.
    // In "42 (a) b) Z 1" it is at 8 and the state letter at 10.
    auto close = content.rfind(')');
    return close == std::string::npos || content.size() < close + 3 || content[close + 2] == 'Z';
}

bool wait_gone(std::int32_t pid, int timeout_ms) {
    const std::int64_t deadline = monotonic_ms() + timeout_ms;
    // Checked before the deadline, so a timeout of 0 still tests once.
    while (!process_gone(pid)) {
        if (monotonic_ms() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tulmo::platform::testing
