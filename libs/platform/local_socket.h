#pragma once

// Local stream sockets: what the Windows named pipes map onto.
//
// A pipe name becomes a Unix domain socket. TULMO_PIPE (and any pipe name)
// holds either a name, which is a socket of that name in the per-user runtime
// folder, or a full socket path when it contains '/'. A socket path has room
// for 107 bytes; a longer one is refused with a clear error, never cut short.
//
// The single-instance claim: a listener holds an exclusive flock on the file
// "<socket path>.lock" beside the socket for as long as it lives; the kernel
// releases it when the process dies, however it dies. Under that lock a socket
// file that nobody answers on is the leftover of a dead listener and is
// removed. A second listener on the same name fails with kind `in_use` (that
// is where the caller's probe of the running holder starts).
//
// Every accepted peer is checked with SO_PEERCRED: a peer running as another
// user is refused. Every descriptor is close-on-exec; writes use MSG_NOSIGNAL.
//
// Two levels: raw descriptors that an Asio server adopts
// (asio::local::stream_protocol::acceptor::assign / socket::assign take a
// native descriptor), and blocking helpers for clients and tests.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/error.h"
#include "platform/fd.h"

namespace tulmo::platform {

// sizeof(sockaddr_un::sun_path) is 108, one byte of it for the terminating NUL.
inline constexpr std::size_t kMaxSocketPathBytes = 107;
// Pending connections the kernel queues before accept; a burst of UI threads
// connecting at once stays well below it.
inline constexpr int kListenBacklog = 64;

enum class SocketErrorKind {
    other,
    in_use,        // another live process listens on the name
    no_listener,   // nothing listens there (no socket file, or nobody answers)
    timed_out,     // the time limit passed
    peer_refused,  // the peer runs as another user
};

struct SocketError {
    SocketErrorKind kind = SocketErrorKind::other;
    base::Error error;
};

template <class T>
using SocketResult = std::expected<T, SocketError>;

// The socket path of a pipe name: the name itself when it contains '/', else
// the name in the per-user runtime folder (created and checked). Fails for a
// path longer than kMaxSocketPathBytes.
base::Result<std::filesystem::path> resolve_socket_path(std::string_view name);
// Fails with "soket yolu çok uzun ({} bayt, en çok 107): {}" for a long path.
base::Status check_socket_path(const std::filesystem::path& path);

struct PeerCredentials {
    std::int32_t pid = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
};

// The credentials of the process at the other end of a connected socket (as
// the kernel recorded them at connect or listen). On a client socket this is
// the server's process: its pid names the holder of a claimed name.
base::Result<PeerCredentials> peer_credentials(int fd);

// For a descriptor accepted by someone else (an Asio acceptor): makes it
// close-on-exec and checks its peer. A peer of another user fails with kind
// `peer_refused`; the caller closes the descriptor and logs the error.
SocketResult<PeerCredentials> check_accepted_peer(int fd);

class LocalListener {
  public:
    // Claims `path` and listens on it (see the file comment). Fails with
    // `in_use` while another live process holds the name.
    static SocketResult<LocalListener> listen(const std::filesystem::path& path,
                                              int backlog = kListenBacklog);

    LocalListener(LocalListener&&) noexcept = default;
    LocalListener& operator=(LocalListener&&) noexcept;
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;
    // Closes the socket and removes its file; the claim ends with it.
    ~LocalListener();

    // The listening descriptor (blocking), still owned by this object.
    int fd() const { return m_socket.get(); }
    // Hands the listening descriptor over (to an Asio acceptor). The claim
    // stays with this object, which must outlive the new owner's use.
    int release_fd() { return m_socket.release(); }
    const std::filesystem::path& path() const { return m_path; }

  private:
    LocalListener() = default;
    void close_and_unlink();

    std::filesystem::path m_path;
    UniqueFd m_socket;
    UniqueFd m_lock;
    std::uint64_t m_inode = 0;  // the socket file we bound, unlinked only if still ours
};

struct AcceptedPeer {
    UniqueFd fd;  // blocking, close-on-exec
    PeerCredentials peer;
};

// Waits up to `timeout_ms` (negative: no limit) for a connection on a
// listening descriptor and checks its peer. A peer of another user is closed
// here and reported with kind `peer_refused` (its credentials in the text).
SocketResult<AcceptedPeer> accept_peer(int listen_fd, int timeout_ms = -1);

// Connects to the socket at `path` within `timeout_ms` (negative: no limit). Nothing listening
// gives kind `no_listener`; a listener that does not accept in time (its queue
// full) gives `timed_out`. The descriptor returned is blocking.
SocketResult<UniqueFd> connect_local(const std::filesystem::path& path, int timeout_ms);

// Writes every byte (MSG_NOSIGNAL: a closed peer is an error, not a signal),
// waiting for room when the descriptor is non-blocking.
base::Status send_all(int fd, std::string_view bytes);

// Reads what is there, waiting up to `timeout_ms` (negative: no limit) for
// something; 0 means the peer closed its end. EINTR is retried.
SocketResult<std::size_t> recv_some(int fd, std::span<char> buffer, int timeout_ms);

}  // namespace tulmo::platform
