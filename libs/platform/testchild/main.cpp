// A child program for the platform tests. Every mode ends with _exit so that
// a sanitizer's exit-time work (which may start processes) never runs inside
// a sandboxed child.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/exec.h"
#include "platform/job.h"
#include "platform/local_socket.h"
#include "platform/named_event.h"
#include "platform/named_lock.h"

using namespace tulmo::platform;

extern char** environ;

namespace {

[[noreturn]] void finish(int code) {
    std::fflush(stdout);
    ::_exit(code);
}

// Every argument after the mode, each followed by a NUL byte.
[[noreturn]] void print_args(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, stdout);
    finish(0);
}

// The open descriptors, blank-separated, the listing's own left out.
[[noreturn]] void print_fds() {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) finish(1);
    std::string out;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        int fd = std::atoi(e->d_name);
        if (fd == ::dirfd(d)) continue;
        out += std::to_string(fd) + " ";
    }
    ::closedir(d);
    std::fputs(out.c_str(), stdout);
    finish(0);
}

// What the sandbox lets through: a thread, a fork, a spawn and an exec.
[[noreturn]] void sandbox_probe() {
    bool thread_ok = false;
    std::thread([&] { thread_ok = true; }).join();
    std::printf("thread=%s\n", thread_ok ? "ok" : "fail");
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    if (pid > 0) {
        ::waitpid(pid, nullptr, 0);
        std::printf("fork=ok\n");
    } else {
        std::printf("fork=%s\n", std::strerror(errno));
    }
    pid_t spawned = 0;
    char* args[] = {const_cast<char*>("/bin/true"), nullptr};
    int rc = ::posix_spawn(&spawned, "/bin/true", nullptr, nullptr, args, environ);
    if (rc == 0) ::waitpid(spawned, nullptr, 0);
    std::printf("spawn=%s\n", rc == 0 ? "ok" : std::strerror(rc));
    std::fflush(stdout);
    ::execve("/bin/true", args, environ);
    std::printf("exec=%s\n", std::strerror(errno));
    finish(0);
}

[[noreturn]] void listen_forever(const char* path) {
    auto l = LocalListener::listen(path);
    if (!l) {
        std::printf("error %s\n", l.error().error.text().c_str());
        finish(1);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) ::pause();
}

// A job child that sleeps; prints its pid first.
[[noreturn]] void job_parent(const char* self) {
    Job job;
    SpawnOptions o;
    o.argv = {self, "sleep"};
    auto child = job.spawn(o);
    if (!child) {
        std::printf("error %s\n", child.error().text().c_str());
        finish(1);
    }
    std::printf("%d\n", child->pid());
    std::fflush(stdout);
    for (;;) ::pause();
}

[[noreturn]] void event_mode(std::string_view mode, const char* path, int timeout_ms) {
    if (mode == "event-set") {
        auto ev = NamedEvent::open_path(path);
        if (!ev || !*ev) finish(2);
        (*ev)->set();
        finish(0);
    }
    // event-wait: open, say so, wait.
    auto ev = NamedEvent::open_path(path);
    if (!ev || !*ev) finish(2);
    std::printf("ready\n");
    std::fflush(stdout);
    finish((*ev)->wait(timeout_ms) ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string_view mode = argv[1];
    if (mode == "args") print_args(argc, argv);
    if (mode == "fds") print_fds();
    if (mode == "in-job") finish(in_job() ? 0 : 1);
    if (mode == "sandbox-probe") sandbox_probe();
    if (mode == "sleep") {
        for (;;) ::pause();
    }
    if (mode == "listen" && argc == 3) listen_forever(argv[2]);
    if (mode == "lock" && argc == 3) {
        auto lock = NamedLock::try_acquire_path(argv[2]);
        if (!lock || !*lock) finish(1);
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    if (mode == "job-parent") job_parent(argv[0]);
    if (mode == "sibling" && argc >= 3) {
        // Becomes the program argv[2] of its own folder with the rest.
        const auto error = replace_with_sibling(argv[2], std::span(argv + 3, argv + argc));
        std::printf("%s", error.text().c_str());
        finish(3);
    }
    if ((mode == "event-set" || mode == "event-wait") && argc >= 3) {
        event_mode(mode, argv[2], argc >= 4 ? std::atoi(argv[3]) : -1);
    }
    finish(2);
}
