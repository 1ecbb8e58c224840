#include "ipc/remote_server.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "base/log.h"
#include "platform/local_socket.h"

#include "ipc/accept_errors.h"
#include "ipc/pipe_server.h"
#include "ipc/remote_control.h"
#include "ipc/runtime_impl.h"

namespace tulmo::core {
namespace {

using Acceptor = asio::local::stream_protocol::acceptor;
constexpr auto kAwait = asio::experimental::as_tuple(asio::use_awaitable);
constexpr auto kRetryDelay = std::chrono::milliseconds(250);
// How often a full server looks whether a connection has ended.
constexpr auto kFullPoll = std::chrono::milliseconds(20);

// Runs one command on the blocking pool and resumes on the I/O thread.
asio::awaitable<base::Result<std::string>> run_command(BlockingPool& pool, ControllerHandle state,
                                                       std::string request) {
    auto executor = co_await asio::this_coro::executor;
    auto initiate = [&pool, executor](auto handler, ControllerHandle state, std::string request) {
        using Handler = decltype(handler);
        auto done = std::make_shared<Handler>(std::move(handler));
        auto work = std::make_shared<asio::executor_work_guard<decltype(executor)>>(executor);
        auto finish = [done, work](base::Result<std::string> outcome) {
            asio::post(work->get_executor(), [done, outcome = std::move(outcome)]() mutable {
                (*done)(std::move(outcome));
            });
        };
        auto submitted = pool.submit(
            [finish, state = std::move(state), request = std::move(request)]() mutable {
                try {
                    finish(handle_remote_command(state, request));
                } catch (const std::exception& e) {
                    finish(base::fail(base::Error("komut çöktü", e.what())));
                } catch (...) {
                    finish(base::fail(base::Error("komut çöktü", "bilinmeyen hata")));
                }
            });
        if (!submitted) finish(base::fail(submitted.error().context("komut başlatılamadı")));
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable),
                                            void(base::Result<std::string>)>(
        initiate, asio::use_awaitable, std::move(state), std::move(request));
}

asio::awaitable<base::Status> serve_connection(detail::LocalSocket& socket,
                                               ControllerHandle state, BlockingPool& pool) {
    std::vector<char> buffer(kRemoteReadBytes, 0);
    for (;;) {
        auto [rec, n] = co_await socket.async_read_some(asio::buffer(buffer), kAwait);
        if (rec == asio::error::eof) co_return base::Status{};
        if (rec) co_return base::fail(base::Error("okunamadı", rec.message()));
        std::string request = remote_request_text(std::string_view(buffer.data(), n));
        if (request.empty()) continue;
        auto reply = co_await run_command(pool, state, std::move(request));
        if (!reply) co_return base::fail(reply.error());
        auto [wec, w] = co_await asio::async_write(socket, asio::buffer(*reply), kAwait);
        (void)w;
        if (wec) co_return base::fail(base::Error("yazılamadı", wec.message()));
    }
}

asio::awaitable<void> connection_task(detail::LocalSocket socket, ControllerHandle state,
                                      BlockingPool& pool, std::shared_ptr<std::atomic<int>> open) {
    auto ended = co_await serve_connection(socket, std::move(state), pool);
    if (!ended) base::logf("uzaktan kontrol: bağlantı kapandı: {}", ended.error().text());
    std::error_code ignored;
    socket.close(ignored);
    open->fetch_sub(1);
}

asio::awaitable<void> accept_loop(detail::IpcRuntimeImpl& rt, Acceptor& acceptor,
                                  ControllerHandle state) {
    asio::steady_timer pause(rt.io);
    auto open = std::make_shared<std::atomic<int>>(0);
    for (;;) {
        while (open->load() >= kRemoteMaxConnections) {
            pause.expires_after(kFullPoll);
            co_await pause.async_wait(kAwait);
        }
        auto [ec, socket] = co_await acceptor.async_accept(kAwait);
        if (ec) {
            base::logf("uzaktan kontrol: istemci bağlantısı: {}; yeniden deneniyor",
                       accept_error_text(ec));
            pause.expires_after(kRetryDelay);
            co_await pause.async_wait(kAwait);
            continue;
        }
        auto peer = platform::check_accepted_peer(socket.native_handle());
        if (!peer) {
            base::logf("uzaktan kontrol: bağlantı reddedildi: {}", peer.error().error.text());
            continue;  // the socket closes here
        }
        open->fetch_add(1);
        asio::co_spawn(rt.io, connection_task(std::move(socket), state, rt.pool, open),
                       asio::detached);
    }
}

// What lives for the rest of the process, kept where a leak check sees it
// as held rather than lost.
void keep_for_life(const void* p) {
    static std::mutex mutex;
    static auto* held = new std::vector<const void*>();
    std::lock_guard lock(mutex);
    held->push_back(p);
}

}  // namespace

void start_remote_pipe(detail::IpcRuntimeImpl& rt, ControllerHandle state, std::string_view name) {
    auto first = create_first_pipe_instance(name);
    if (!first) {
        base::logf("uzaktan kontrol borusu açılmadı: {}", first.error().text());
        return;
    }
    // Kept for the life of the process, like the main pipe's claim.
    auto* claim = new platform::LocalListener(std::move(first->listener));
    auto* acceptor = new Acceptor(rt.io);
    keep_for_life(claim);
    keep_for_life(acceptor);
    std::error_code ec;
    acceptor->assign(asio::local::stream_protocol(), claim->release_fd(), ec);
    if (ec) {
        base::logf("uzaktan kontrol borusu açılmadı: {}", ec.message());
        return;
    }
    auto path = platform::resolve_socket_path(name);
    base::logf("uzaktan kontrol borusu açık: {}", path ? path->string() : std::string(name));
    asio::co_spawn(rt.io, accept_loop(rt, *acceptor, std::move(state)), asio::detached);
}

}  // namespace tulmo::core
