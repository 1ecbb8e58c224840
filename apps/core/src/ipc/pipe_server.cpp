#include "ipc/pipe_server.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <system_error>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "base/log.h"
#include "platform/fd.h"

#include "ipc/accept_errors.h"
#include "ipc/probe.h"
#include "ipc/remote_server.h"
#include "ipc/runtime_impl.h"
#include "ipc/session.h"
#include "ipc/shell_calls.h"

namespace tulmo::core {

namespace {

using Acceptor = asio::local::stream_protocol::acceptor;
constexpr auto kAwait = asio::experimental::as_tuple(asio::use_awaitable);

// Each connection's kernel buffers: room for a burst of events or a long
// reply, while a subscriber that stopped reading is noticed (and falls
// behind on the bus) before the kernel holds much for it.
constexpr int kSocketBufferBytes = 65'536;

// The pause before the accept is tried again after a failure.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(250);

#ifdef TULMO_TEST_HOOKS
// 0 none, 1 a failure that can be retried, 2 one that cannot.
std::atomic<int> g_accept_fault{0};
#endif

// The accept result, with an injected test fault in its place.
std::error_code accept_outcome(std::error_code ec, detail::LocalSocket& socket) {
#ifdef TULMO_TEST_HOOKS
    if (int fault = g_accept_fault.exchange(0); fault != 0 && !ec) {
        std::error_code ignored;
        socket.close(ignored);
        return fault == 2 ? asio::error::invalid_argument : asio::error::no_buffer_space;
    }
#else
    (void)socket;
#endif
    return ec;
}

// Runs a detached task, logging an exception that escapes it (none should:
// the tasks report their errors as values).
void spawn_logged(asio::io_context& io, asio::awaitable<void> task) {
    asio::co_spawn(io, std::move(task), [](std::exception_ptr e) {
        if (!e) return;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            base::logf("ipc: görev beklenmedik biçimde bitti: {}", x.what());
        } catch (...) {
            base::log_line("ipc: görev beklenmedik biçimde bitti");
        }
    });
}

// The listener is gone for good. A core nobody can reach would run on
// silently, so it shuts down in order and the next start claims the pipe
// afresh; the quit is repeated until the main loop takes it (it may not be
// registered yet this early in start-up).
asio::awaitable<void> quit_for_lost_listener(asio::steady_timer& timer) {
    while (!post_quit_to_shell()) {
        timer.expires_after(kAcceptRetryDelay);
        co_await timer.async_wait(kAwait);
    }
}

void log_lost_listener(const std::error_code& ec) {
    base::logf("ipc: dinleyici durdu: {}; yeni bağlantı kabul edilemiyor, çekirdek kapatılıyor",
               accept_error_text(ec));
}

// A session that keeps the count of open connections (the I/O thread alone
// touches it).
asio::awaitable<void> counted_session(detail::LocalSocket socket, ControllerHandle state,
                                      BlockingPool& pool, std::shared_ptr<std::uint64_t> open) {
    struct Leave {
        std::uint64_t& n;
        ~Leave() { --n; }
    } leave{*open};
    co_await session_task(std::move(socket), std::move(state), pool);
}

asio::awaitable<void> accept_loop(detail::IpcRuntimeImpl& rt, Acceptor& acceptor,
                                  ControllerHandle state) {
    asio::steady_timer pause(rt.io);
    AcceptFailureLog failures;
    // Beyond the cap a client is refused at once (its connection closed),
    // rather than left waiting in the listen queue, and the descriptors the
    // core needs for its own files stay free.
    const std::uint64_t cap =
        main_pipe_connection_cap(platform::open_file_limit(), kRemoteMaxConnections);
    auto open = std::make_shared<std::uint64_t>(0);
    MinuteTally refusals;
    for (;;) {
        auto [accepted, socket] = co_await acceptor.async_accept(kAwait);
        const std::error_code ec = accept_outcome(accepted, socket);
        if (ec) {
            if (!accept_error_is_retryable(ec)) {
                log_lost_listener(ec);
                co_await quit_for_lost_listener(pause);
                co_return;
            }
            if (auto line =
                    failures.failed(accept_error_text(ec), AcceptFailureLog::Clock::now())) {
                base::log_line(*line);
            }
            pause.expires_after(kAcceptRetryDelay);
            co_await pause.async_wait(kAwait);
            continue;
        }
        failures.accepted();
        if (*open >= cap) {
            if (auto n = refusals.note(MinuteTally::Clock::now()))
                base::logf("ipc: bağlantı reddedildi: en çok {} bağlantı açık olabilir ({} kez)",
                           cap, *n);
            continue;  // the socket closes here
        }
        auto peer = platform::check_accepted_peer(socket.native_handle());
        if (!peer) {
            base::logf("ipc: bağlantı reddedildi: {}", peer.error().error.text());
            continue;  // the socket closes here
        }
        std::error_code ignored;
        socket.set_option(asio::socket_base::send_buffer_size(kSocketBufferBytes), ignored);
        socket.set_option(asio::socket_base::receive_buffer_size(kSocketBufferBytes), ignored);
        ++*open;
        spawn_logged(rt.io, counted_session(std::move(socket), state, rt.pool, open));
    }
}

// Adopts the claimed listener's descriptor, then accepts until the process
// ends. The claim itself stays with the listener object, kept for the life
// of the process.
asio::awaitable<void> serve(detail::IpcRuntimeImpl& rt, platform::LocalListener* claim,
                            ControllerHandle state) {
    auto* acceptor = new Acceptor(rt.io);  // never destroyed, like the claim
    std::error_code ec;
    acceptor->assign(asio::local::stream_protocol(), claim->release_fd(), ec);
    if (ec) {
        log_lost_listener(ec);
        asio::steady_timer pause(rt.io);
        co_await quit_for_lost_listener(pause);
        co_return;
    }
    co_await accept_loop(rt, *acceptor, std::move(state));
}

}  // namespace

IpcRuntime::IpcRuntime() = default;
IpcRuntime::~IpcRuntime() = default;

base::Result<std::unique_ptr<IpcRuntime>> IpcRuntime::create() {
    std::unique_ptr<IpcRuntime> out(new IpcRuntime);
    try {
        out->m_impl = std::make_unique<detail::IpcRuntimeImpl>();
    } catch (const std::system_error& e) {
        return base::fail(base::Error("G/Ç çalışma ortamı oluşturulamadı", e.code().message()));
    }
    return out;
}

base::Result<PipeInstance> create_first_pipe_instance(std::string_view pipe_name) {
    auto listener = TULMO_TRY(claim_pipe_name(pipe_name));
    return PipeInstance{std::move(listener)};
}

void serve_ui_pipe(std::unique_ptr<IpcRuntime> runtime, PipeInstance first,
                   ControllerHandle state) {
    // Never destroyed, like the claim; held by a global so that the leak
    // check of a sanitizer build sees it as kept, not lost.
    static std::atomic<IpcRuntime*> held{nullptr};
    held.store(runtime.release());
    auto& rt = held.load()->impl();
    auto* claim = new platform::LocalListener(std::move(first.listener));
    start_remote_pipe(rt, state);
    spawn_logged(rt.io, serve(rt, claim, std::move(state)));
    // An exception out of a handler (none is expected: the tasks report their
    // errors as values) is logged; the thread goes on serving.
    for (;;) {
        try {
            rt.io.run();
            return;
        } catch (const std::exception& e) {
            base::logf("ipc: {}", e.what());
        }
    }
}

#ifdef TULMO_TEST_HOOKS
void inject_accept_failure(bool fatal) { g_accept_fault.store(fatal ? 2 : 1); }
#endif

}  // namespace tulmo::core
