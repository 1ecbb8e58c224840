/*
 * Turns one JSON-RPC request line into at most one reply line, along two paths. try_answer_quick
 * narrows the line by size, text, shape and method, then tries the Controller lock; nullopt at any
 * step means nothing was answered and the line is still to be handled. handle_request_line takes
 * any line, runs it through dispatch_method and, on success, the hook. Both parse the line for
 * themselves, share no parsed state and build their replies with build_reply.
 */
#include "ipc/rpc.h"

#include <utility>

#include "base/json_write.h"
#include "base/record_watch.h"

#include "controller/controller.h"
#include "ipc/after_method.h"
#include "ipc/dispatch.h"
#include "ipc/methods_quick.h"
#include "ipc/raw_result.h"
#include "protocol/wire_check.h"

namespace tulmo::core {

using base::Json;

namespace {

// The member `key` of an object, or nothing.
const Json* member(const Json& object, const char* key) {
    // The result points into `object`, so it is valid only while that member stays in place.
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Null counts as "not text", so a lookup by member() can be passed straight in and dereferenced
// once this holds.
bool is_text(const Json* v) { return v && v->is_string(); }

// Read by both the text test and is_quick_method. A name added here without a branch of its own in
// try_answer_quick goes to dispatch_method with the Controller lock held.
constexpr std::string_view kQuickMethods[] = {"ping", "play"};
// A quick request is a short line; a longer one is not even parsed on the
// I/O thread.
constexpr std::size_t kQuickLineBytes = 512;

// `name` appears in `line` between two quotes: the cheap test before a parse.
bool mentions_quoted(std::string_view line, std::string_view name) {
    // In {"method":"ping"} the name is found at 11 with quotes at 10 and 15, so it matches;
    // "pinged" fails at 15 and the search goes on. A false hit, such as "ping" inside params,
    // costs only a parse. A name spelled with JSON escapes is missed and takes the slower path.
    for (auto at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if (at > 0 && line[at - 1] == '"' && end < line.size() && line[end] == '"') return true;
    }
    return false;
}

// Test builds hold each answered call against the protocol's description:
// the parameter record the method read, and its result or error code.
class CallCheck {
  public:
#ifdef TULMO_TEST_HOOKS
    // Copies both arguments, since the caller moves `params` into the method before answered()
    // needs them; construct it before that move.
    CallCheck(std::string_view method, const Json& params) : m_method(method), m_params(params) {
        base::watch_records(&m_watch);
    }
    // A quick call that falls back to the pool leaves without an answer.
    ~CallCheck() { base::watch_records(nullptr); }
    // watch_records holds the address of m_watch, so a copy would leave the watch on the wrong
    // object.
    CallCheck(const CallCheck&) = delete;
    CallCheck& operator=(const CallCheck&) = delete;
    void answered(const MethodOutcome& outcome, const std::optional<std::string>& raw = {}) {
        base::watch_records(nullptr);
        if (!outcome) {
            wire_check::method_call(m_method, m_params, m_watch, nullptr, outcome.error().code);
            return;
        }
        // A copy, because the caller still builds the reply from `outcome`.
        Json written = *outcome;
        if (raw) {
            auto parsed = base::parse_json(*raw);
            written = parsed ? std::move(*parsed) : Json("(a raw result that is not JSON)");
        }
        wire_check::method_call(m_method, m_params, m_watch, &written, std::nullopt);
    }

  private:
    std::string m_method;
    Json m_params;
    base::RecordWatch m_watch;
#else
    CallCheck(std::string_view, const Json&) {}
    void answered(const MethodOutcome&, const std::optional<std::string>& = {}) {}
#endif
};

}  // namespace

std::string build_reply(const Json& id, const MethodOutcome& outcome,
                        const std::optional<std::string>& raw_result) {
    // Keys are written in alphabetical order by hand: error, id, jsonrpc, result, and inside the
    // error code, data, message. A new key must go in its sorted place.
    std::string out;
    base::JsonWriter w(out);
    w.begin_object();
    if (!outcome) {
        const RpcError& e = outcome.error();
        w.key("error").begin_object();
        w.key("code").i64(e.code);
        if (e.data) w.key("data").value(*e.data);
        w.key("message").string(e.message);
        w.end_object();
    }
    w.key("id").value(id);
    w.key("jsonrpc").string("2.0");
    if (outcome) {
        w.key("result");
        if (raw_result) {
            w.raw(*raw_result);
        } else {
            w.value(*outcome);
        }
    }
    w.end_object();
    return out;
}

bool is_quick_method(std::string_view method) {
    for (auto name : kQuickMethods) {
        if (name == method) return true;
    }
    return false;
}

std::optional<std::string> try_answer_quick(const ControllerHandle& state, std::string_view line) {
    if (line.size() > kQuickLineBytes) return std::nullopt;
    bool named = false;
    for (auto name : kQuickMethods) named = named || mentions_quoted(line, name);
    if (!named) return std::nullopt;

    auto parsed = base::parse_json(line);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    Json& request = *parsed;
    const Json* id = member(request, "id");
    const Json* jsonrpc = member(request, "jsonrpc");
    const Json* method = member(request, "method");
    // An explicit "id":null passes, as the member exists; only a missing id is turned away.
    if (!id || !is_text(jsonrpc) || jsonrpc->get_ref<const std::string&>() != "2.0" ||
        !is_text(method) || !is_quick_method(method->get_ref<const std::string&>())) {
        return std::nullopt;
    }
    auto guard = state->try_lock();
    if (!guard) return std::nullopt;
    Json params;
    if (auto it = request.find("params"); it != request.end()) params = std::move(*it);
    const std::string& name = method->get_ref<const std::string&>();
    MethodOutcome outcome;
    CallCheck check(name, params);
    if (name == "play") {
        auto played = play_from_memory(*guard, std::move(params));
        // Giving up after `params` was moved loses nothing: it came from this function's own
        // parse, and `line` is untouched.
        if (!played) return std::nullopt;
        outcome = std::move(*played);
    } else {
        outcome = dispatch_method(state, name, std::move(params));
    }
    check.answered(outcome);
    // The reply needs only local values, so the lock is not held while the text is built.
    guard.reset();
    return build_reply(*id, outcome);
}

std::optional<std::string> handle_request_line(const ControllerHandle& state,
                                               std::string_view line) {
    auto parsed = base::parse_json(line);
    if (!parsed) return build_reply(Json(nullptr), std::unexpected(parse_error(parsed.error())));
    Json request = std::move(*parsed);

    // A value that is not an object has no id, so it never gets a reply.
    std::optional<Json> id;
    const Json* jsonrpc = nullptr;
    const Json* method = nullptr;
    if (request.is_object()) {
        // Kept as an optional to tell "id":null, which is answered with a null id, from no id at
        // all, which is not answered.
        if (const Json* v = member(request, "id")) id = *v;
        jsonrpc = member(request, "jsonrpc");
        method = member(request, "method");
    }

    MethodOutcome outcome;
    std::optional<std::string> raw;
    // A value such as [] also lands here, its pointers still null; the error is then dropped below
    // for want of an id.
    if (!is_text(jsonrpc) || jsonrpc->get_ref<const std::string&>() != "2.0" || !is_text(method)) {
        outcome = std::unexpected(invalid_request_error());
    } else {
        // Stays valid: taking "params" out leaves the other members in place.
        const std::string_view name = method->get_ref<const std::string&>();
        Json params;
        if (auto it = request.find("params"); it != request.end()) params = std::move(*it);
        (void)take_raw_result();
        CallCheck check(name, params);
        outcome = dispatch_method(state, name, std::move(params));
        // Taken before the hook runs. The take ahead of the dispatch threw away any leftover, so
        // this text belongs to this call.
        raw = take_raw_result();
        check.answered(outcome, raw);
        if (outcome) after_method_hook(state, name, *outcome);
    }
    // Checked only now, so a notification still runs its method and hook.
    if (!id) return std::nullopt;
    return build_reply(*id, outcome, outcome ? raw : std::nullopt);
}

}  // namespace tulmo::core
