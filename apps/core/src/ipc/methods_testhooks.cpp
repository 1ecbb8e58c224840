// Methods that end-to-end tests use to drive an event source, a long holder
// of the Controller lock and accept failures. Built only with
// TULMO_TEST_HOOKS.

#ifdef TULMO_TEST_HOOKS

#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/json_read.h"

#include "controller/controller.h"
#include "ipc/dispatch.h"
#include "ipc/events.h"
#include "ipc/pipe_server.h"

namespace tulmo::core {

namespace {

// A member of an object params value: a non-negative integer (0 when absent).
base::Result<std::uint64_t> count_member(const base::Json& params, const char* key,
                                         std::uint64_t max) {
    if (!params.is_object()) return base::fail(base::json_invalid_type(params, "struct P"));
    auto it = params.find(key);
    if (it == params.end()) return 0;
    return base::read_unsigned(*it, max, "u64");
}

MethodOutcome bad_params(const base::Error& e) {
    return std::unexpected(
        RpcError{kRpcInvalidParams, fmt::format("geçersiz parametre: {}", e.text()), {}});
}

// {"count": n, "pad": bytes}: publishes n "hotkey_info" events, "what" "test"
// and "detail" the event's index followed by a blank and `pad` "x"s (to fill
// a socket's buffer with few events).
MethodOutcome test_publish(const ControllerHandle& state, base::Json&& params) {
    auto count = count_member(params, "count", 1'000'000);
    if (!count) return bad_params(count.error());
    auto pad = count_member(params, "pad", 65'536);
    if (!pad) return bad_params(pad.error());
    const std::string padding(*pad, 'x');
    for (std::uint64_t i = 0; i < *count; ++i) {
        publish_event(state->event_sender(),
                      event::HotkeyInfo{"test", fmt::format("{} {}", i, padding)});
    }
    return base::Json{{"published", *count}};
}

// {"ms": n}: holds the Controller lock that long, like a long restore.
MethodOutcome test_hold_lock(const ControllerHandle& state, base::Json&& params) {
    auto ms = count_member(params, "ms", 60'000);
    if (!ms) return bad_params(ms.error());
    ControllerGuard controller = lock_controller(state);
    std::this_thread::sleep_for(std::chrono::milliseconds(*ms));
    return base::Json(nullptr);
}

// {"fatal": bool}: the next accepted connection is taken for an accept
// failure.
MethodOutcome test_accept_error(const ControllerHandle&, base::Json&& params) {
    bool fatal = false;
    if (params.is_object()) {
        if (auto it = params.find("fatal"); it != params.end() && it->is_boolean()) {
            fatal = it->get<bool>();
        }
    }
    inject_accept_failure(fatal);
    return base::Json(nullptr);
}

}  // namespace

std::span<const MethodRow> test_hook_methods() {
    static constexpr MethodRow rows[] = {
        {"test.publish", test_publish},
        {"test.hold_lock", test_hold_lock},
        {"test.accept_error", test_accept_error},
    };
    return rows;
}

}  // namespace tulmo::core

#endif  // TULMO_TEST_HOOKS
