#include "ipc/session.h"

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "base/log.h"
#include "base/panic.h"
#include "base/unicode.h"

#include "controller/controller.h"
#include "ipc/after_reply.h"
#include "ipc/line_framer.h"
#include "ipc/rpc.h"
#include "protocol/event_bus.h"
#include "protocol/events.h"

namespace tulmo::core {

namespace {

using base::Error;
using base::Status;

constexpr auto kAwait = asio::experimental::as_tuple(asio::use_awaitable);

// What a request line's blocking task gave: a reply, or nothing (a
// notification), and the work for after it; or the failure of the task.
struct Handled {
    std::optional<std::string> reply;
    std::vector<AfterReply> after_reply;
    std::vector<AfterReply> behind_reply;
};
using BlockingOutcome = base::Result<Handled>;

BlockingOutcome run_guarded(const ControllerHandle& state, const std::string& line) {
    (void)take_after_reply_actions();
    (void)take_behind_reply_actions();
    try {
        auto reply = handle_request_line(state, line);
        return Handled{std::move(reply), take_after_reply_actions(), take_behind_reply_actions()};
    } catch (const base::PanicUnwind&) {
        // The panic hook has recorded it already.
        return base::fail(Error("istek görevi çöktü", "panik"));
    } catch (const std::exception& e) {
        base::report_stray_panic(e.what());
        return base::fail(Error("istek görevi çöktü", e.what()));
    } catch (...) {
        base::report_stray_panic("bilinmeyen hata");
        return base::fail(Error("istek görevi çöktü", "bilinmeyen hata"));
    }
}

// The work behind a reply, on the pool thread; a failure is recorded like a
// request task's.
void run_behind(std::vector<AfterReply> actions) {
    try {
        for (auto& action : actions) action();
    } catch (const base::PanicUnwind&) {
    } catch (const std::exception& e) {
        base::report_stray_panic(e.what());
    } catch (...) {
        base::report_stray_panic("bilinmeyen hata");
    }
}

// Runs the line on the blocking pool; the session waits without holding the
// I/O thread, and resumes on it.
asio::awaitable<BlockingOutcome> run_blocking(BlockingPool& pool, ControllerHandle state,
                                              std::string line) {
    auto executor = co_await asio::this_coro::executor;
    auto initiate = [&pool, executor](auto handler, ControllerHandle state, std::string line) {
        using Handler = decltype(handler);
        auto done = std::make_shared<Handler>(std::move(handler));
        auto work = std::make_shared<asio::executor_work_guard<decltype(executor)>>(executor);
        auto finish = [done, work](BlockingOutcome outcome) {
            asio::post(work->get_executor(), [done, outcome = std::move(outcome)]() mutable {
                (*done)(std::move(outcome));
            });
        };
        auto submitted =
            pool.submit([finish, state = std::move(state), line = std::move(line)]() mutable {
                BlockingOutcome outcome = run_guarded(state, line);
                std::vector<AfterReply> behind;
                if (outcome) behind = std::move(outcome->behind_reply);
                finish(std::move(outcome));
                run_behind(std::move(behind));
            });
        if (!submitted) finish(base::fail(submitted.error().context("istek görevi başlatılamadı")));
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(BlockingOutcome)>(
        initiate, asio::use_awaitable, std::move(state), std::move(line));
}

Error read_error(const std::error_code& ec) { return Error("bağlantıdan okunamadı", ec.message()); }
Error write_error(const std::error_code& ec) {
    return Error("bağlantıya yazılamadı", ec.message());
}

asio::awaitable<Status> write_line(detail::LocalSocket& socket, std::string_view text) {
    static constexpr char kNewline = '\n';
    std::array<asio::const_buffer, 2> parts{asio::buffer(text.data(), text.size()),
                                            asio::buffer(&kNewline, 1)};
    auto [ec, n] = co_await asio::async_write(socket, parts, kAwait);
    (void)n;
    if (ec) co_return base::fail(write_error(ec));
    co_return Status{};
}

// Events mode: every event text published from now on, until the bus closes
// or a write fails. Never reads from the client again.
asio::awaitable<Status> serve_events(detail::LocalSocket& socket, const ControllerHandle& state,
                                     const base::Json& id) {
    // The bus is reached without the Controller lock: a long holder of the
    // lock must not stall the I/O thread and with it every connection.
    EventReceiver receiver = state->event_sender().subscribe();
    const std::string reply = build_reply(id, base::Json{{"subscribed", true}});
    if (auto s = co_await write_line(socket, reply); !s) co_return s;

    static const std::string resync = event_to_json(event::Resync{});
    auto executor = co_await asio::this_coro::executor;
    // Waiting for the next event: a timer that never expires, cancelled by
    // the bus's wake-up. The wake-up is posted to this (one) I/O thread, so
    // it cannot run before the wait below has begun.
    auto timer = std::make_shared<asio::steady_timer>(executor);
    std::weak_ptr<asio::steady_timer> weak = timer;
    auto wake = [weak, executor] {
        asio::post(executor, [weak] {
            if (auto t = weak.lock()) t->cancel();
        });
    };

    for (;;) {
        EventReceive next = receiver.try_recv();
        if (auto* text = std::get_if<EventText>(&next)) {
            if (auto s = co_await write_line(socket, **text); !s) co_return s;
        } else if (auto* lagged = std::get_if<EventLagged>(&next)) {
            base::logf("ipc: olay dinleyicisi {} olay geride kaldı, yeniden eşitleme istendi",
                       lagged->lost);
            if (auto s = co_await write_line(socket, resync); !s) co_return s;
        } else if (std::holds_alternative<EventClosed>(next)) {
            co_return Status{};
        } else if (receiver.wake_when_ready(wake)) {
            timer->expires_at(asio::steady_timer::time_point::max());
            auto [ec] = co_await timer->async_wait(kAwait);
            (void)ec;  // cancelled by the wake-up
        }
    }
}

asio::awaitable<Status> serve_requests(detail::LocalSocket& socket, const ControllerHandle& state,
                                       BlockingPool& pool) {
    LineFramer framer;
    bool at_end = false;
    for (;;) {
        std::string_view line;
        for (;;) {
            auto next = framer.next_line();
            if (auto* whole = std::get_if<std::string_view>(&next)) {
                line = *whole;
                break;
            }
            if (std::holds_alternative<LineFramer::TooLong>(next)) {
                co_return base::fail(fmt::format("satır çok uzun (> {} bayt)", kMaxLineBytes));
            }
            if (at_end) {
                auto rest = framer.take_rest();
                if (!rest) co_return Status{};  // the client closed its end
                line = *rest;
                break;
            }
            auto room = framer.prepare(kReadChunkBytes);
            auto [ec, n] =
                co_await socket.async_read_some(asio::buffer(room.data(), room.size()), kAwait);
            if (ec == asio::error::eof) {
                at_end = true;
            } else if (ec) {
                co_return base::fail(read_error(ec));
            }
            framer.commit(n);
        }
        if (!base::valid_utf8(line))
            co_return base::fail("bağlantıdan gelen satır geçerli UTF-8 değil");
        const std::string_view request = trim_unicode_space(line);
        if (request.empty()) continue;
        if (auto id = is_subscribe_request(request))
            co_return co_await serve_events(socket, state, *id);

        if (auto quick = try_answer_quick(state, request)) {
            if (auto s = co_await write_line(socket, *quick); !s) co_return s;
            continue;
        }
        auto outcome = co_await run_blocking(pool, state, std::string(request));
        if (!outcome) co_return base::fail(std::move(outcome).error());
        Status written;
        if (outcome->reply) written = co_await write_line(socket, *outcome->reply);
        for (auto& action : outcome->after_reply) action();
        if (!written) co_return written;
    }
}

}  // namespace

asio::awaitable<void> session_task(detail::LocalSocket socket, ControllerHandle state,
                                   BlockingPool& pool) {
    Status ended = co_await serve_requests(socket, state, pool);
    if (!ended) base::logf("ipc: bağlantı kapandı: {}", ended.error().text());
}

}  // namespace tulmo::core
