#pragma once

// The JSON-RPC 2.0 layer of the core pipe: one request line to at most one
// reply line.
//
// Replies are compact with the keys of every object sorted:
//   {"id":1,"jsonrpc":"2.0","result":{"version":"0.0.108"}}
//   {"error":{"code":-32601,"message":"bilinmeyen yöntem: x"},"id":1,"jsonrpc":"2.0"}
// ("data" only when the error has some). The session adds the newline.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

#include "controller/controller_slot.h"
#include "ipc/rpc_error.h"

namespace tulmo::core {

// On a thread of the blocking pool; may block as long as the method takes.
// A line that is not JSON is answered -32700 with id null; a request without
// "id" (or a value that is not an object) gets no reply; a malformed request
// is -32600; otherwise the dispatcher's outcome, after the post-method hook
// when the method succeeded.
std::optional<std::string> handle_request_line(const ControllerHandle& state,
                                               std::string_view line);

// On the pipe's I/O thread, which must never wait: the reply to a request
// for a method whose post-method hook only takes the Controller lock, when
// that lock is free now (held across the call in the hook's place, so the
// order of events and replies is the blocking path's) and the method needs
// nothing but memory: "ping", and "play" of a sound whose clip and record
// are held (methods_quick.h). Nothing when the line is anything else, a
// notification included, the lock is held or the play needs the library or
// a decode: the blocking pool handles it then, as every other line. Nothing
// is left for after the reply: the count of a play answered here is written
// by the next holder of the lock (at the latest the maintenance tick, eight
// times a second), never on this thread.
std::optional<std::string> try_answer_quick(const ControllerHandle& state, std::string_view line);

// The methods try_answer_quick answers, exact names.
bool is_quick_method(std::string_view method);

// `raw_result`, when given, is the result's text (ipc/raw_result.h) in place
// of the outcome's value.
std::string build_reply(const base::Json& id, const MethodOutcome& outcome,
                        const std::optional<std::string>& raw_result = std::nullopt);

}  // namespace tulmo::core
