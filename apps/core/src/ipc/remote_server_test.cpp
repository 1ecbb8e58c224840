#include "ipc/remote_server.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "controller/testing/controller_testing.h"
#include "ipc/pipe_server.h"
#include "ipc/remote_control.h"
#include "ipc/runtime_impl.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;

// Runtimes are never destroyed (their pools may still run); held here so that
// a leak check sees them as kept.
std::vector<std::unique_ptr<IpcRuntime>>& kept_runtimes() {
    static auto* held = new std::vector<std::unique_ptr<IpcRuntime>>();
    return *held;
}

// A connected client of the socket at `path`; -1 when it failed.
int connect_to(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes `request` and reads one reply (whatever arrives within 3 s).
std::string exchange(int fd, std::string_view request) {
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        return "(write failed)";
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 3000) <= 0) return "(no reply)";
    char buf[9000];
    ssize_t n = ::read(fd, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "(closed)";
}

class RemoteServer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(core.state);
        char tmpl[] = "/tmp/tulmo-remote-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        dir = tmpl;
        path = dir / "sp_remote_control";
        auto rt = IpcRuntime::create();
        ASSERT_TRUE(rt);
        runtime = std::move(*rt);
        ::testing::internal::CaptureStderr();
        start_remote_pipe(runtime->impl(), core.state, path.string());
        io = std::thread([this] {
            auto guard = asio::make_work_guard(runtime->impl().io);
            runtime->impl().io.run();
        });
    }
    void TearDown() override {
        runtime->impl().io.stop();
        if (io.joinable()) io.join();
        log = ::testing::internal::GetCapturedStderr();
        // The runtime (and its pool) is kept, as in the core.
        kept_runtimes().push_back(std::move(runtime));
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    testing::TestCore core;
    fs::path dir, path;
    std::unique_ptr<IpcRuntime> runtime;
    std::thread io;
    std::string log;
};

TEST_F(RemoteServer, RepliesWholeWithoutALineEndToEachClient) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    int idle = connect_to(path);  // says nothing: must not hold up anybody
    ASSERT_GE(idle, 0);
    int a = connect_to(path);
    ASSERT_GE(a, 0);
    EXPECT_EQ(exchange(a, "  IsAlive  "), kRemoteOk);
    EXPECT_EQ(exchange(a, "isalive"), "R-501. isalive not supported.");
    EXPECT_EQ(exchange(a, "GetSoundlist"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Soundlist>\n</Soundlist>");
    ::close(a);  // after its reply: no log line

    // A client that leaves before its reply is written: the Controller lock
    // held here keeps the command from answering until it has gone.
    {
        ControllerGuard held = lock_controller(core.state);
        int b = connect_to(path);
        ASSERT_GE(b, 0);
        ASSERT_EQ(::write(b, "GetVolume", 9), 9);
        ::shutdown(b, SHUT_RDWR);
        ::close(b);
    }

    int c = connect_to(path);
    ASSERT_GE(c, 0);
    EXPECT_EQ(exchange(c, "GetVolume"), "70");
    ::close(c);
    ::close(idle);
    // The early leaver's reply may still be on the pool under load: wait for
    // its line, then a little longer for any that should not come. Stopping
    // the capture to look leaves a short gap where a line would be lost, so
    // look seldom.
    std::string seen;
    const auto count_closed = [&seen] {
        std::size_t closed = 0;
        for (auto p = seen.find("uzaktan kontrol: bağlantı kapandı: "); p != std::string::npos;
             p = seen.find("uzaktan kontrol: bağlantı kapandı: ", p + 1))
            ++closed;
        return closed;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int settle = 0; settle < 2 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        seen += ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
        if (count_closed() >= 1) ++settle;
    }
    EXPECT_EQ(count_closed(), 1u) << seen;  // only the client that left before its reply
}

TEST_F(RemoteServer, ASecondClaimOfTheNameIsRefusedAndTheFirstServesOn) {
    auto rt = IpcRuntime::create();
    ASSERT_TRUE(rt);
    start_remote_pipe((*rt)->impl(), core.state, path.string());
    int a = connect_to(path);
    ASSERT_GE(a, 0);
    EXPECT_EQ(exchange(a, "IsAlive"), kRemoteOk);
    ::close(a);
    const std::string seen = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    EXPECT_NE(seen.find("uzaktan kontrol borusu açık: " + path.string()), std::string::npos)
        << seen;
    EXPECT_NE(seen.find("uzaktan kontrol borusu açılmadı: "), std::string::npos) << seen;
    kept_runtimes().push_back(std::move(*rt));
}

}  // namespace
}  // namespace tulmo::core
