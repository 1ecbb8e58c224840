#pragma once

// Who listens on a loopback TCP port: read from /proc/net/tcp (the socket's
// inode and owner) and /proc/<pid>/fd (the sockets a process holds), so that
// a caller can check that the listener it will send a secret to is its own
// child and not another local user's program that took the port first.

#include <cstdint>
#include <filesystem>
#include <optional>

#include <sys/types.h>

#include "base/error.h"

namespace tulmo::platform {

struct LoopbackListener {
    std::uint64_t inode = 0;
    uid_t uid = 0;
};

// The socket listening on 127.0.0.1:`port` (state LISTEN) in `root`/proc/net/tcp;
// nothing when there is none or the table cannot be read.
std::optional<LoopbackListener> find_loopback_listener(std::uint16_t port,
                                                       const std::filesystem::path& root = "/");

// Whether one of the process's descriptors is the socket `inode`
// ("socket:[inode]" as /proc/<pid>/fd shows it).
bool process_holds_socket(pid_t pid, std::uint64_t inode, const std::filesystem::path& root = "/");

// A TCP port on 127.0.0.1 that was free a moment ago: a listener bound to
// port 0 and closed again. Another program may take it before the caller
// binds it, which is why the owner check below exists.
base::Result<std::uint16_t> free_loopback_port();

enum class ListenerOwner { Child, Other, None };

// The listener on 127.0.0.1:`port` is among `pid`'s sockets (Child), someone
// else's (Other), or absent (None). When the child's descriptors cannot be
// read, the table's owner uid stands in: the same uid as ours counts as the
// child.
ListenerOwner loopback_listener_owner(std::uint16_t port, pid_t pid,
                                      const std::filesystem::path& root = "/");

}  // namespace tulmo::platform
