#pragma once

// The pipe server of the core: the asynchronous I/O runtime, the claimed
// first instance of the pipe and the accept loop that serves it.
//
// One I/O thread ("tulmo-ipc") runs every connection's session; request
// handling, which may block, runs on the runtime's blocking pool
// ("tulmo-ipc-pool" threads). The pipe is a local socket (platform's
// local_socket.h): a socket file in the per-user runtime folder, claimed with
// a lock file, every accepted peer checked to run as this user.

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/local_socket.h"

#include "controller/controller_slot.h"

namespace tulmo::core {

namespace detail {
struct IpcRuntimeImpl;
}

// The asynchronous I/O runtime: a single-threaded scheduler with its I/O and
// timer drivers, and the blocking pool. Never destroyed once its thread runs.
class IpcRuntime {
  public:
    // Fails with the system error when the scheduler cannot be made.
    static base::Result<std::unique_ptr<IpcRuntime>> create();
    ~IpcRuntime();
    IpcRuntime(const IpcRuntime&) = delete;
    IpcRuntime& operator=(const IpcRuntime&) = delete;

    detail::IpcRuntimeImpl& impl() { return *m_impl; }

  private:
    IpcRuntime();
    std::unique_ptr<detail::IpcRuntimeImpl> m_impl;
};

// The first instance of the pipe: the listener that holds the name's claim.
struct PipeInstance {
    platform::LocalListener listener;
};

// The single-instance claim, made once at start-up before the log is rotated
// and the library opened. Refused with "Tulmo çekirdeği zaten çalışıyor ({})"
// when a running core answers on the name, with the text for a pipe held by
// another program when the holder does not answer within 0.6 s, and with
// "{} açılamadı" over any other fault.
base::Result<PipeInstance> create_first_pipe_instance(std::string_view pipe_name);

// The body of "tulmo-ipc": runs the accept loop and every session on the
// calling thread. Returns only if the runtime runs out of work, which a
// working listener never lets happen; the runtime is never destroyed (pool
// threads may still be using it). When the listener fails in a way that
// cannot be retried, the loop logs it and asks the core to quit, so that the
// next start makes a fresh claim.
void serve_ui_pipe(std::unique_ptr<IpcRuntime> runtime, PipeInstance first, ControllerHandle state);

#ifdef TULMO_TEST_HOOKS
// Test hook: the next accepted connection is dropped and taken for an accept
// failure, one that can be retried or one that cannot.
void inject_accept_failure(bool fatal);
#endif

}  // namespace tulmo::core
