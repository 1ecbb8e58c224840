/*
 * Walks the numeric directories of /proc and builds an entry per process from its stat, exe,
 * cmdline and comm files. A process may exit between two reads, so a failed read gives an empty
 * string or a 0 instead of an error, and an entry left without a name is dropped.
 */
#include "platform/audio/process_table.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tulmo::platform::audio {

namespace {

std::string read_small_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, std::size_t(n));
        // Checked after the append, so the result can reach 65536 + 4096 bytes at most.
        if (out.size() > 65536) break;
    }
    ::close(fd);
    return out;
}

std::string file_name_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string exe_name(const std::string& dir) {
    char buf[4096];
    // readlink adds no terminator, so `n` gives the length. It fails for kernel threads and for
    // processes this user may not inspect, which then fall through to the sources below.
    const ssize_t n = ::readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
    if (n > 0) {
        std::string_view p(buf, std::size_t(n));
        constexpr std::string_view kDeleted = " (deleted)";
        if (p.ends_with(kDeleted)) p.remove_suffix(kDeleted.size());
        return file_name_of(p);
    }
    const std::string cmd = read_small_file(dir + "/cmdline");
    if (!cmd.empty()) {
        // Arguments are separated by null bytes, but a process may rewrite them as one line:
        // "/usr/bin/foo --bar" gives "foo".
        const std::string first = cmd.substr(0, cmd.find('\0'));
        if (!first.empty()) return file_name_of(first.substr(0, first.find(' ')));
    }
    std::string comm = read_small_file(dir + "/comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
}

// The parent pid from /proc/<pid>/stat: the fourth field, counted after the
// last ')' (the command name in parentheses may hold anything).
std::uint32_t parent_pid(const std::string& dir) {
    const std::string stat = read_small_file(dir + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) return 0;
    // ") S 1234 ..."
    std::size_t at = close + 2;
    // In "1234 (cmd) S 1 ..." `close` is 9, the state letter sits at 11, the space is found at 12
    // and the digits start at 13.
    at = stat.find(' ', at);
    if (at == std::string::npos) return 0;
    std::uint32_t ppid = 0;
    std::from_chars(stat.data() + at + 1, stat.data() + stat.size(), ppid);
    return ppid;
}

}  // namespace

Result<std::vector<ProcessEntry>> read_process_table() {
    DIR* d = ::opendir("/proc");
    if (!d) return base::fail(base::errno_error("süreç listesi okunamadı", errno));
    std::vector<ProcessEntry> out;
    while (dirent* e = ::readdir(d)) {
        std::uint32_t pid = 0;
        const std::string_view name(e->d_name);
        auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // The whole name must be digits, which drops entries such as "self"; from_chars alone
        // would accept "12ab" as 12.
        if (ec != std::errc() || end != name.data() + name.size() || pid == 0) continue;
        const std::string dir = "/proc/" + std::string(name);
        ProcessEntry p;
        p.pid = pid;
        p.parent_pid = parent_pid(dir);
        p.exe_name = exe_name(dir);
        if (p.exe_name.empty()) continue;  // exited while being read
        out.push_back(std::move(p));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return out;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace tulmo::platform::audio
