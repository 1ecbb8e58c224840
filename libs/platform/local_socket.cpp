/*
 * Serves and reaches Unix stream sockets that are named by a path. A listener first takes a lock
 * file beside the socket, then clears a stale socket file, binds and listens; it holds the lock
 * until its own socket file is removed. Accepted connections pass a credential check that lets in
 * only peers with this process's real user id. Connecting works on a non-blocking descriptor
 * against one deadline and hands back a blocking one. Failures carry a kind, so callers can tell a
 * busy path, a missing listener, a refused peer and a timeout apart from other errors.
 */
#include "platform/local_socket.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/names.h"

namespace fs = std::filesystem;

namespace tulmo::platform {

using base::errno_error;
using base::Error;
using base::fail;

namespace {

std::unexpected<SocketError> socket_fail(SocketErrorKind kind, Error e) {
    return std::unexpected(SocketError{kind, std::move(e)});
}

std::unexpected<SocketError> socket_fail(Error e) {
    return socket_fail(SocketErrorKind::other, std::move(e));
}

std::string too_long_text(const fs::path& path) {
    return fmt::format("soket yolu çok uzun ({} bayt, en çok {}): {}", path.native().size(),
                       kMaxSocketPathBytes, path.string());
}

// Fills a sockaddr_un; the path's length has been checked by the caller.
socklen_t make_address(const fs::path& path, sockaddr_un& addr) {
    // Zeroing first also supplies the NUL after the copied path. The returned length counts that
    // NUL: with sun_path at offset 2, a 6-byte path gives 2 + 6 + 1 = 9.
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& p = path.native();
    std::memcpy(addr.sun_path, p.data(), p.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + p.size() + 1);
}

// One non-blocking connect attempt: 0 when connected, else the errno.
int try_connect(int fd, const sockaddr_un& addr, socklen_t len) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0) return 0;
    return errno;
}

// Whether a process answers on the socket file at `path` (a listener that
// does not use our lock file: another program).
bool someone_listens(const sockaddr_un& addr, socklen_t len) {
    // Non-blocking, so that a listener with a full queue can't hold up the probe.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return false;
    int err = try_connect(fd.get(), addr, len);
    // EAGAIN means the queue is full, which takes a live listener to happen. ECONNREFUSED, the
    // answer of a leftover file, counts as nobody listening.
    return err == 0 || err == EAGAIN || err == EINPROGRESS;
}

std::string refusal_text(const PeerCredentials& peer) {
    return fmt::format("başka bir kullanıcının bağlantısı reddedildi (kullanıcı {}, süreç {})",
                       peer.uid, peer.pid);
}

}  // namespace

// The limit is in bytes, not characters, so a name with non-ASCII letters reaches it sooner.
// make_address copies without checking, so it relies on this having passed.
base::Status check_socket_path(const fs::path& path) {
    if (path.native().size() > kMaxSocketPathBytes) return fail(too_long_text(path));
    if (path.empty()) return fail("soket yolu boş");
    return {};
}

// A name with a slash is taken as a path as it stands; another name is placed by
// runtime_object_path. Both then go through the same length check.
base::Result<fs::path> resolve_socket_path(std::string_view name) {
    fs::path path;
    if (name.find('/') != std::string_view::npos) {
        path = fs::path(std::string(name));
    } else {
        path = TULMO_TRY(runtime_object_path(name, ""));
    }
    TULMO_CHECK(check_socket_path(path));
    return path;
}

// The kernel records these values for the connection, so the peer can't choose them by sending
// data.
base::Result<PeerCredentials> peer_credentials(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        return fail(errno_error("bağlantının karşı tarafı okunamadı", errno));
    }
    return PeerCredentials{static_cast<std::int32_t>(cred.pid),
                           static_cast<std::uint32_t>(cred.uid),
                           static_cast<std::uint32_t>(cred.gid)};
}

// Does not take ownership: on failure the descriptor stays open and closing it is up to the
// caller. Close-on-exec is set here too, for descriptors that were not accepted with SOCK_CLOEXEC.
SocketResult<PeerCredentials> check_accepted_peer(int fd) {
    if (auto s = set_cloexec(fd, true); !s) return socket_fail(std::move(s).error());
    auto peer = peer_credentials(fd);
    if (!peer) return socket_fail(std::move(peer).error());
    if (peer->uid != static_cast<std::uint32_t>(::getuid())) {
        return socket_fail(SocketErrorKind::peer_refused, Error(refusal_text(*peer)));
    }
    return *peer;
}

SocketResult<LocalListener> LocalListener::listen(const fs::path& path, int backlog) {
    if (auto s = check_socket_path(path); !s) return socket_fail(std::move(s).error());
    const std::string shown = path.string();

    LocalListener out;
    out.m_path = path;
    fs::path lock_path = path;
    lock_path += ".lock";
    // The lock file is left on disk on purpose of the locking scheme: if it were unlinked, a
    // process still holding the old inode and one creating a new file could both own "the" lock.
    // O_NOFOLLOW refuses a symbolic link in its place.
    out.m_lock.reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out.m_lock) {
        return socket_fail(errno_error(fmt::format("{} açılamadı", lock_path.string()), errno));
    }
    // The kernel drops a flock when its last descriptor closes, so a crashed listener leaves the
    // socket file behind but not the lock.
    if (::flock(out.m_lock.get(), LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        if (err == EWOULDBLOCK) {
            return socket_fail(SocketErrorKind::in_use,
                               Error(fmt::format("{} başka bir süreçte açık", shown)));
        }
        return socket_fail(errno_error(fmt::format("{} kilitlenemedi", lock_path.string()), err));
    }

    sockaddr_un addr{};
    socklen_t len = make_address(path, addr);

    // Under the lock no listener of ours can be alive: a socket file there is
    // stale unless some other program answers on it.
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link counts as "not a socket" and is neither
    // followed nor removed.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            return socket_fail(Error(fmt::format("{} açılamadı", shown), "bir soket değil"));
        }
        if (someone_listens(addr, len)) {
            return socket_fail(SocketErrorKind::in_use,
                               Error(fmt::format("{} başka bir süreçte açık", shown)));
        }
        // ENOENT is fine: the file went away between the check and this call, which is the state
        // bind needs.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return socket_fail(
                errno_error(fmt::format("{} eski soketi kaldırılamadı", shown), errno));
        }
    }

    out.m_socket.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!out.m_socket) return socket_fail(errno_error("soket oluşturulamadı", errno));
    // On Linux the socket inode's mode (masked by the umask) becomes the mode
    // of the file bind creates, so the file is 0600 from its first moment.
    ::fchmod(out.m_socket.get(), 0600);
    if (::bind(out.m_socket.get(), reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
        return socket_fail(errno_error(fmt::format("{} açılamadı", shown), errno));
    }
    // Remembers which file is ours, so that close_and_unlink can recognise it later.
    if (::lstat(path.c_str(), &st) == 0) out.m_inode = st.st_ino;
    if (::listen(out.m_socket.get(), backlog) != 0) {
        // Saved first, because the unlink may overwrite errno.
        int err = errno;
        ::unlink(path.c_str());
        return socket_fail(errno_error(fmt::format("{} dinlenemedi", shown), err));
    }
    return out;
}

LocalListener& LocalListener::operator=(LocalListener&& o) noexcept {
    if (this != &o) {
        // Our own socket file must go while m_path, m_inode and m_lock still describe it; the
        // moves below replace them.
        close_and_unlink();
        m_path = std::move(o.m_path);
        m_socket = std::move(o.m_socket);
        m_lock = std::move(o.m_lock);
        m_inode = o.m_inode;
    }
    return *this;
}

LocalListener::~LocalListener() { close_and_unlink(); }

// The order matters: the lock goes last. Released before the unlink, it would let another listener
// bind the same path and then lose its new file to us. Calling this again does nothing, as m_lock
// is empty by then.
void LocalListener::close_and_unlink() {
    m_socket.reset();
    if (!m_lock) return;
    // Still holding the lock: nobody else can have bound a new socket there.
    struct stat st {};
    // The inode comparison spares a socket that another program, one that ignores the lock, has
    // put at this path meanwhile.
    if (::lstat(m_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == m_inode) {
        ::unlink(m_path.c_str());
    }
    m_lock.reset();
}

// A negative timeout skips the poll and blocks in accept4 itself.
SocketResult<AcceptedPeer> accept_peer(int listen_fd, int timeout_ms) {
    if (timeout_ms >= 0) {
        auto ready = poll_one(listen_fd, POLLIN, timeout_ms);
        if (!ready) return socket_fail(std::move(ready).error());
        if (*ready == 0) {
            return socket_fail(SocketErrorKind::timed_out, Error("bağlantı beklerken zaman aşımı"));
        }
    }
    int fd;
    do {
        fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return socket_fail(errno_error("bağlantı kabul edilemedi", errno));
    // Owned from here on, so the early return below can't leak the connection.
    AcceptedPeer out{UniqueFd(fd), {}};
    auto peer = check_accepted_peer(fd);
    if (!peer) return std::unexpected(std::move(peer).error());  // the descriptor closes here
    out.peer = *peer;
    return out;
}

SocketResult<UniqueFd> connect_local(const fs::path& path, int timeout_ms) {
    if (auto s = check_socket_path(path); !s) return socket_fail(std::move(s).error());
    const std::string shown = path.string();
    sockaddr_un addr{};
    socklen_t len = make_address(path, addr);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return socket_fail(errno_error("soket oluşturulamadı", errno));

    // One deadline covers all attempts: with 50 ms at clock 1000 it is 1050, however many retries
    // follow. A negative timeout gives a deadline that is never reached.
    const std::int64_t deadline =
        timeout_ms < 0 ? INT64_MAX : monotonic_ms() + static_cast<std::int64_t>(timeout_ms);
    for (;;) {
        int err = try_connect(fd.get(), addr, len);
        if (err == 0) break;
        // ENOENT is a missing file, ECONNREFUSED a file nobody listens on. Both are reported at
        // once, without waiting for a listener to appear.
        if (err == ENOENT || err == ECONNREFUSED) {
            return socket_fail(SocketErrorKind::no_listener,
                               errno_error(fmt::format("{} bağlanılamadı", shown), err));
        }
        if (err == EINPROGRESS) {
            // Clamped at 0 because a negative wait means no limit: at clock 1060 with deadline
            // 1050, the raw -10 would wait forever.
            int wait = timeout_ms < 0
                           ? -1
                           : static_cast<int>(std::max<std::int64_t>(0, deadline - monotonic_ms()));
            auto ready = poll_one(fd.get(), POLLOUT, wait);
            if (!ready) return socket_fail(std::move(ready).error());
            if (*ready == 0) {
                return socket_fail(SocketErrorKind::timed_out,
                                   Error(fmt::format("{} bağlantısı zaman aşımına uğradı", shown)));
            }
            // Writability only says that the attempt has ended; SO_ERROR says how.
            int so = 0;
            socklen_t so_len = sizeof so;
            ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &so, &so_len);
            if (so != 0) {
                return socket_fail(errno_error(fmt::format("{} bağlanılamadı", shown), so));
            }
            if (auto s = set_nonblocking(fd.get(), false); !s) {
                return socket_fail(std::move(s).error());
            }
            return fd;
        }
        if (err != EAGAIN && err != EINTR) {
            return socket_fail(errno_error(fmt::format("{} bağlanılamadı", shown), err));
        }
        // EAGAIN: the listener's queue is full. Unix sockets give no readiness
        // to wait on, so try again shortly.
        if (monotonic_ms() >= deadline) {
            return socket_fail(SocketErrorKind::timed_out,
                               Error(fmt::format("{} bağlantısı zaman aşımına uğradı", shown)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (auto s = set_nonblocking(fd.get(), false); !s) return socket_fail(std::move(s).error());
    return fd;
}

// Returns success only when the whole input has been handed to the kernel. If send takes 4 of 10
// bytes, the next call starts at offset 4 with 6 left. MSG_NOSIGNAL turns a closed peer into an
// EPIPE error instead of a SIGPIPE that could end the process.
base::Status send_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Reached with non-blocking descriptors. The wait has no time limit, so a peer that
            // stops reading holds the caller here.
            TULMO_CHECK(poll_one(fd, POLLOUT, -1));
            continue;
        }
        // A return of 0 sets no errno, so EIO stands in for it.
        return fail(errno_error("sokete yazılamadı", n < 0 ? errno : EIO));
    }
    return {};
}

// Returns what one recv delivers, which may be less than the buffer holds; 0 for a non-empty
// buffer means the peer has closed its sending side.
SocketResult<std::size_t> recv_some(int fd, std::span<char> buffer, int timeout_ms) {
    for (;;) {
        auto ready = poll_one(fd, POLLIN, timeout_ms);
        if (!ready) return socket_fail(std::move(ready).error());
        if (*ready == 0) {
            return socket_fail(SocketErrorKind::timed_out, Error("soketten okurken zaman aşımı"));
        }
        // MSG_DONTWAIT keeps the timeout in force on a blocking descriptor: if the data is gone
        // after the poll, recv reports EAGAIN and the loop polls again instead of blocking.
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return socket_fail(errno_error("soketten okunamadı", errno));
    }
}

}  // namespace tulmo::platform
