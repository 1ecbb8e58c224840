#pragma once

// Method arms the pipe's I/O thread runs itself (rpc.h's try_answer_quick),
// under the Controller lock it already holds. Each answers only from memory
// and gives nothing, having done nothing, when it would need more: the line
// then goes to the blocking pool as any other.

#include <optional>

#include "base/json.h"

#include "controller/controller.h"
#include "ipc/rpc_error.h"

namespace tulmo::core {

// "play" of a sound whose clip and record are in memory
// (play_sound_from_memory). Its count stays queued for the next holder of
// the lock: a pool thread woken to write it would only contend for the lock
// with the requests that follow.
std::optional<MethodOutcome> play_from_memory(ControllerGuard& c, base::Json&& params);

}  // namespace tulmo::core
