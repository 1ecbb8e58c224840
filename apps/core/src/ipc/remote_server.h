#pragma once

// The remote-control socket "sp_remote_control" in the per-user runtime
// folder (0600 in the 0700 folder, claimed like the main pipe): one request
// per read, one reply written whole without a line end, every command on the
// blocking pool. Only peers running as this user are served.

#include <string>
#include <string_view>

#include "controller/controller_slot.h"

namespace tulmo::core {

namespace detail {
struct IpcRuntimeImpl;
}

inline constexpr std::string_view kRemotePipeName = "sp_remote_control";
// The most connections served at once. A client beyond it takes the place of
// the connection idle the longest; a connection idle past "remote_idle_ms"
// (2 minutes) is closed. Only while all of them run a command does a new one
// wait in the listen queue.
inline constexpr int kRemoteMaxConnections = 255;

// Claims `name` and starts the accept loop as a task of the runtime, before
// the main pipe's own loop. A name that cannot be claimed logs
// "uzaktan kontrol borusu açılmadı: …" and the core runs on without it.
void start_remote_pipe(detail::IpcRuntimeImpl& rt, ControllerHandle state,
                       std::string_view name = kRemotePipeName);

}  // namespace tulmo::core
