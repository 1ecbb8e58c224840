#pragma once

// One connection of the core pipe, from its accept to its end.
//
// Requests mode: lines are read one after the other; each request line is
// handled on the blocking pool (a "ping", or a "play" of a sound held in
// memory, while the Controller lock is free is answered on the I/O thread,
// sparing two thread hand-offs) and its reply written before the next line
// is read, so replies come back in request order. A subscription turns the
// connection into a one-way event stream for good.

#include <asio/awaitable.hpp>

#include "controller/controller_slot.h"
#include "ipc/runtime_impl.h"

namespace tulmo::core {

// The task body; logs "ipc: bağlantı kapandı: {}" when the connection ended
// with an error. Runs on the I/O thread.
asio::awaitable<void> session_task(detail::LocalSocket socket, ControllerHandle state,
                                   BlockingPool& pool);

}  // namespace tulmo::core
