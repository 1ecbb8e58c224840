#pragma once

// Work a method leaves for after its reply: "core.shutdown" must not end the
// process before its caller has the answer. A method arm registers an action
// on its blocking-pool thread; the session runs it on the I/O thread once the
// reply line is written, or failed to be written, or when the request had no
// id. Actions must be short and must not block.

#include <functional>
#include <vector>

namespace tulmo::core {

using AfterReply = std::function<void()>;

// From a method arm, during its call.
void run_after_reply(AfterReply action);

// From the caller of handle_request_line, on the same thread right after it:
// the actions the call left, in order. Calling it before a request also
// drops anything an earlier, aborted call left.
std::vector<AfterReply> take_after_reply_actions();

// Work a method leaves for its own blocking-pool thread, run once the reply
// has been handed to the I/O thread and while it is being written: a write
// the reply need not wait for (the play count). It may take the Controller
// lock. Taken the same way as the actions above.
void run_behind_reply(AfterReply action);
std::vector<AfterReply> take_behind_reply_actions();

}  // namespace tulmo::core
