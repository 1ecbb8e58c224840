#include "ipc/remote_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <list>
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
#include "platform/net/service.h"

#include "ipc/accept_errors.h"
#include "ipc/pipe_server.h"
#include "ipc/remote_control.h"
#include "ipc/runtime_impl.h"

namespace tulmo::core {
namespace {

using Acceptor = asio::local::stream_protocol::acceptor;
using Clock = std::chrono::steady_clock;
constexpr auto kAwait = asio::experimental::as_tuple(asio::use_awaitable);
constexpr auto kRetryDelay = std::chrono::milliseconds(250);
// How often a server whose every connection is busy looks whether one ended.
constexpr auto kFullPoll = std::chrono::milliseconds(20);

// One open connection, as the server keeps it (on the I/O thread only).
struct RemoteConnection {
    detail::LocalSocket* socket = nullptr;
    Clock::time_point last_active;
    // A command or its reply is under way: never dropped then.
    bool busy = false;
    // Closed by the server (idle, or to make room): ends without a log line.
    bool dropped = false;
};

// The open connections; a drop looks for the one idle the longest.
struct RemoteConnections {
    std::list<std::shared_ptr<RemoteConnection>> open;
    std::chrono::milliseconds idle_limit{0};
    MinuteTally made_room;

    void drop(std::list<std::shared_ptr<RemoteConnection>>::iterator it) {
        auto& c = **it;
        c.dropped = true;
        std::error_code ignored;
        c.socket->close(ignored);  // the pending read ends with "aborted"
        open.erase(it);
    }
    // Closes the connection idle the longest, if one is idle; whether one was.
    bool drop_longest_idle() {
        auto victim = open.end();
        for (auto it = open.begin(); it != open.end(); ++it) {
            if ((*it)->busy) continue;
            if (victim == open.end() || (*it)->last_active < (*victim)->last_active) victim = it;
        }
        if (victim == open.end()) return false;
        drop(victim);
        return true;
    }
    // Closes every connection idle past the limit; how many.
    std::size_t drop_idle(Clock::time_point now) {
        std::size_t n = 0;
        for (auto it = open.begin(); it != open.end();) {
            auto next = std::next(it);
            if (!(*it)->busy && now - (*it)->last_active >= idle_limit) {
                drop(it);
                ++n;
            }
            it = next;
        }
        return n;
    }
};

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
        auto submitted =
            pool.submit([finish, state = std::move(state), request = std::move(request)]() mutable {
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

asio::awaitable<base::Status> serve_connection(detail::LocalSocket& socket, ControllerHandle state,
                                               BlockingPool& pool, RemoteConnection& self) {
    std::vector<char> buffer(kRemoteReadBytes, 0);
    for (;;) {
        self.busy = false;
        self.last_active = Clock::now();
        auto [rec, n] = co_await socket.async_read_some(asio::buffer(buffer), kAwait);
        if (rec == asio::error::eof || self.dropped) co_return base::Status{};
        if (rec) co_return base::fail(base::Error("okunamadı", rec.message()));
        self.busy = true;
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
                                      BlockingPool& pool, RemoteConnections& conns) {
    auto self = std::make_shared<RemoteConnection>();
    self->socket = &socket;
    self->last_active = Clock::now();
    conns.open.push_back(self);
    auto ended = co_await serve_connection(socket, std::move(state), pool, *self);
    if (!ended) base::logf("uzaktan kontrol: bağlantı kapandı: {}", ended.error().text());
    if (!self->dropped) {
        std::erase(conns.open, self);
        std::error_code ignored;
        socket.close(ignored);
    }
}

// Closes the connections idle past the limit, a few times per limit: a
// client that went quiet gives its place back without ever writing again.
asio::awaitable<void> idle_sweep(detail::IpcRuntimeImpl& rt, RemoteConnections& conns) {
    asio::steady_timer timer(rt.io);
    const auto every = std::clamp<std::chrono::milliseconds>(
        conns.idle_limit / 4, std::chrono::milliseconds(50), std::chrono::seconds(5));
    for (;;) {
        timer.expires_after(every);
        co_await timer.async_wait(kAwait);
        if (auto n = conns.drop_idle(Clock::now()); n > 0)
            base::logf("uzaktan kontrol: {} sn boşta kalan {} bağlantı kapatıldı",
                       conns.idle_limit.count() / 1000, n);
    }
}

asio::awaitable<void> accept_loop(detail::IpcRuntimeImpl& rt, Acceptor& acceptor,
                                  ControllerHandle state, RemoteConnections& conns) {
    asio::steady_timer pause(rt.io);
    for (;;) {
        // A full server makes room by closing the connection idle the
        // longest, so a new client (a quick "IsAlive") is always answered;
        // only while every connection runs a command does it wait.
        while (conns.open.size() >= std::size_t(kRemoteMaxConnections)) {
            if (conns.drop_longest_idle()) {
                if (auto n = conns.made_room.note(Clock::now()))
                    base::logf(
                        "uzaktan kontrol: {} bağlantı dolu; en uzun boşta kalan kapatıldı ({} kez)",
                        kRemoteMaxConnections, *n);
                continue;
            }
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
        asio::co_spawn(rt.io, connection_task(std::move(socket), state, rt.pool, conns),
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
    auto* conns = new RemoteConnections();
    keep_for_life(conns);
    conns->idle_limit = platform::net::service_limit("remote_idle_ms");
    asio::co_spawn(rt.io, idle_sweep(rt, *conns), asio::detached);
    asio::co_spawn(rt.io, accept_loop(rt, *acceptor, std::move(state), *conns), asio::detached);
}

}  // namespace tulmo::core
