#pragma once

// Whether the user's session bus answers and takes us, asked over a
// connection of our own before any library that would abort or wait on a
// bus that is gone (a new login, ssh, tmux, containers) touches it.

#include <string>

#include "base/error.h"

namespace tulmo::platform {

// The session bus's address as libdbus would find it: DBUS_SESSION_BUS_ADDRESS,
// else the socket "bus" in XDG_RUNTIME_DIR when it exists; empty when neither
// names one (libdbus would then try to start a bus of its own).
std::string session_bus_address();

// Connects to the session bus, authenticates and says Hello, all within
// `timeout_ms`; the connection is closed again. Fails, with the reason in the
// core's words, when no bus is named, nobody listens at the address, the bus
// does not answer in time or it refuses us.
base::Status probe_session_bus(int timeout_ms);

}  // namespace tulmo::platform
