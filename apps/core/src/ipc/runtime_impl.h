#pragma once

// What the pipe server's files share of the runtime (Asio stays out of the
// public headers).

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>

#include "ipc/blocking_pool.h"
#include "ipc/pipe_server.h"

namespace tulmo::core::detail {

struct IpcRuntimeImpl {
    // Concurrency hint 1: only "tulmo-ipc" runs handlers (other threads only
    // post to it). The sessions rely on that one thread: see session.cpp.
    asio::io_context io{1};
    BlockingPool pool{"tulmo-ipc-pool"};
};

using LocalSocket = asio::local::stream_protocol::socket;

}  // namespace tulmo::core::detail
