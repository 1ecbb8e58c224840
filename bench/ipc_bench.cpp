// The core pipe's request path against a trivial echo server on the same
// socket stack (Asio local sockets on one I/O thread, the same blocking
// client): "ping" round trips per second with 1 and 16 connections, as a
// ratio to the echo server's, and the 99th-percentile round trip at 16.
//
// The difference is what a request costs beyond the socket: the hand-off to
// the blocking pool and back, JSON parsing, dispatch, the post-method hook's
// Controller lock and the reply's serialisation.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "base/thread.h"
#include "platform/local_socket.h"

#include "controller/controller.h"
#include "ipc/pipe_server.h"

namespace fs = std::filesystem;
using namespace tulmo;

namespace {

constexpr auto kRunTime = std::chrono::milliseconds(1500);
constexpr std::string_view kPing =
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":{}}\n";

constexpr auto kAwait = asio::experimental::as_tuple(asio::use_awaitable);
using Socket = asio::local::stream_protocol::socket;

asio::awaitable<void> echo_session(Socket socket) {
    char buffer[8192];
    for (;;) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), kAwait);
        if (ec) co_return;
        auto [wec, m] = co_await asio::async_write(socket, asio::buffer(buffer, n), kAwait);
        (void)m;
        if (wec) co_return;
    }
}

asio::awaitable<void> echo_accept(asio::local::stream_protocol::acceptor& acceptor) {
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(kAwait);
        if (ec) co_return;
        asio::co_spawn(acceptor.get_executor(), echo_session(std::move(socket)), asio::detached);
    }
}

// A trivial echo server on its own I/O thread; never stopped (the bench ends
// with the process).
void start_echo_server(const fs::path& path) {
    auto* io = new asio::io_context(1);
    auto* acceptor = new asio::local::stream_protocol::acceptor(
        *io, asio::local::stream_protocol::endpoint(path.string()));
    asio::co_spawn(*io, echo_accept(*acceptor), asio::detached);
    std::thread([io] { io->run(); }).detach();
}

void start_core_server(const fs::path& path) {
    auto runtime = core::IpcRuntime::create();
    auto first = core::create_first_pipe_instance(path.string());
    if (!runtime || !first) {
        std::fprintf(stderr, "core server: %s\n",
                     (!runtime ? runtime.error() : first.error()).text().c_str());
        std::exit(1);
    }
    // A Controller over an in-memory library; the mixers' render sides are
    // not needed for pings.
    auto library = core::open_memory_library();
    auto [mic_handle, mic_mixer] = engine::mixer_new();
    auto [speaker_handle, speaker_mixer] = engine::mixer_new();
    auto controller =
        library ? core::controller_new(core::ControllerParts{
                      std::move(*library), std::move(mic_handle), std::move(speaker_handle),
                      core::mic_shared_new(), std::make_shared<core::SpeakerShared>()})
                : base::Result<core::Controller>(std::unexpected(library.error()));
    if (!controller) {
        std::fprintf(stderr, "controller: %s\n", controller.error().text().c_str());
        std::exit(1);
    }
    auto state = core::share_controller(std::move(*controller));
    auto* rt = runtime->release();
    auto* pipe = new core::PipeInstance(std::move(*first));
    (void)base::Thread::spawn_detached("tulmo-ipc", [rt, pipe, state] {
        core::serve_ui_pipe(std::unique_ptr<core::IpcRuntime>(rt), std::move(*pipe), state);
    });
}

struct RunResult {
    double per_second = 0;
    double p99_us = 0;
};

// `connections` clients, each sending a ping and waiting for its one-line
// answer, as fast as they can for kRunTime.
RunResult run_clients(const fs::path& path, int connections) {
    std::atomic<bool> go{false}, stop{false};
    std::vector<std::vector<double>> latencies(connections);
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&, c] {
            auto fd = platform::connect_local(path, 5000);
            if (!fd) std::abort();
            std::array<char, 4096> buffer;
            while (!go) std::this_thread::yield();
            while (!stop) {
                const auto t0 = std::chrono::steady_clock::now();
                if (!platform::send_all(fd->get(), kPing)) std::abort();
                for (bool line = false; !line;) {
                    auto n = platform::recv_some(fd->get(), buffer, 5000);
                    if (!n || *n == 0) std::abort();
                    line =
                        std::find(buffer.begin(), buffer.begin() + *n, '\n') != buffer.begin() + *n;
                }
                latencies[c].push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                        .count());
            }
        });
    }
    const auto t0 = std::chrono::steady_clock::now();
    go = true;
    std::this_thread::sleep_for(kRunTime);
    stop = true;
    for (auto& t : clients) t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    RunResult out;
    out.per_second = static_cast<double>(all.size()) / seconds;
    out.p99_us = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return out;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/tulmo-ipc-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path root = tmpl;
    // The log goes to the bench's own folder, never the user's.
    ::setenv("TULMO_DATA_DIR", (root / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);

    const fs::path core_path = root / "core.sock";
    const fs::path echo_path = root / "echo.sock";
    start_core_server(core_path);
    start_echo_server(echo_path);
    (void)run_clients(core_path, 4);  // warm-up: pool threads, caches

    fmt::print("ipc_bench: ping round trips, {} ms per run\n", kRunTime.count());
    RunResult core16, echo16;
    for (int connections : {1, 16}) {
        const RunResult core = run_clients(core_path, connections);
        const RunResult echo = run_clients(echo_path, connections);
        fmt::print("{:>2} connections: core {:>8.0f} /s, echo {:>8.0f} /s, ratio {:.3f}\n",
                   connections, core.per_second, echo.per_second,
                   core.per_second / echo.per_second);
        if (connections == 16) core16 = core, echo16 = echo;
    }
    fmt::print("p99 at 16 connections: core {:.1f} us, echo {:.1f} us (ratio {:.2f})\n",
               core16.p99_us, echo16.p99_us, core16.p99_us / echo16.p99_us);
    std::error_code ec;
    fs::remove_all(root, ec);
    std::fflush(stdout);
    std::_Exit(0);
}
