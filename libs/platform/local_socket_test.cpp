/*
 * Exercises the socket helpers against real kernel sockets: resolving a name, claiming it,
 * recovering it from a dead holder, connecting, accepting with the peer check, and moving bytes.
 * Several tests play both ends from one thread, which works because a connect completes once the
 * kernel has queued it, before anyone accepts. A spawned child takes over where a listener has to
 * be killed or a client has to run as another user. Tests that create files do so in their own
 * TempDir, so their socket paths cannot collide.
 */
#include "platform/local_socket.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include <asio.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/process.h"
#include "platform/testing/test_support.h"

namespace fs = std::filesystem;

namespace tulmo::platform {
namespace {

using testing::TempDir;

// A path of exactly `bytes` bytes inside `dir`.
fs::path path_of_length(const TempDir& dir, std::size_t bytes) {
    // `bytes` must be at least the length of the folder plus its slash, since the subtraction is
    // unsigned. With a 20-byte folder the base is 21 bytes, so a request for 107 appends 86 filler
    // letters.
    std::string base = dir.path().string() + "/";
    return fs::path(base + std::string(bytes - base.size(), 's'));
}

TEST(LocalSocket, NameResolvesInRuntimeFolderAndPathIsTakenAsIs) {
    TempDir dir;
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    auto by_name = resolve_socket_path("Tulmo.Core.test");
    ASSERT_TRUE(by_name) << by_name.error().text();
    EXPECT_EQ(*by_name, dir / "tulmo" / "Tulmo.Core.test");
    EXPECT_EQ(fs::status(dir / "tulmo").permissions(), fs::perms::owner_all);

    auto by_path = resolve_socket_path((dir / "elsewhere.sock").string());
    ASSERT_TRUE(by_path);
    EXPECT_EQ(*by_path, dir / "elsewhere.sock");
}

TEST(LocalSocket, PathOver107BytesIsRefusedNeverCut) {
    TempDir dir;
    // Both paths use the same filler, so `ok` is exactly what `too_long` would turn into if its
    // last byte were dropped.
    fs::path ok = path_of_length(dir, 107);
    fs::path too_long = path_of_length(dir, 108);
    ASSERT_EQ(too_long.native().size(), 108u);

    // Resolving, listening and connecting must all give this text with the real length in it, so
    // the limit also holds for callers that skip resolve_socket_path.
    const std::string expected = "soket yolu çok uzun (108 bayt, en çok 107): " + too_long.string();
    auto resolved = resolve_socket_path(too_long.string());
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().text(), expected);
    auto listened = LocalListener::listen(too_long);
    ASSERT_FALSE(listened);
    EXPECT_EQ(listened.error().error.text(), expected);
    auto connected = connect_local(too_long, 100);
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().error.text(), expected);
    EXPECT_FALSE(fs::exists(too_long));

    // 107 bytes is the longest that fits, and it works in full.
    auto listener = LocalListener::listen(ok);
    ASSERT_TRUE(listener) << listener.error().error.text();
    EXPECT_TRUE(fs::exists(ok));
    EXPECT_TRUE(connect_local(ok, 1000));
}

TEST(LocalSocket, SecondListenerIsRefusedAndFirstKeepsServing) {
    TempDir dir;
    fs::path path = dir / "core.sock";
    auto made = LocalListener::listen(path);
    ASSERT_TRUE(made) << made.error().error.text();
    // The optional lets the test end the listener's life at a chosen point with reset(), while the
    // rest of the test goes on.
    std::optional<LocalListener> first(std::move(*made));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // An flock belongs to the open file description, not to the process, so a second claim
    // conflicts even though both are made by this one process.
    auto second = LocalListener::listen(path);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, SocketErrorKind::in_use);

    auto client = connect_local(path, 1000);
    ASSERT_TRUE(client) << client.error().error.text();
    auto accepted = accept_peer(first->fd(), 1000);
    ASSERT_TRUE(accepted) << accepted.error().error.text();
    // Client and server are the same process here, so the credentials the kernel recorded must be
    // our own.
    EXPECT_EQ(accepted->peer.pid, ::getpid());
    EXPECT_EQ(accepted->peer.uid, ::getuid());

    // Dropping the listener removes its socket and frees the name.
    first.reset();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(LocalListener::listen(path));
}

TEST(LocalSocket, StaleSocketOfKilledListenerIsRecovered) {
    TempDir dir;
    fs::path path = dir / "core.sock";
    auto opts = testing::testchild({"listen", path.string()});
    opts.stdout_mode = StdioMode::capture;
    auto child = spawn_process(opts);
    ASSERT_TRUE(child) << child.error().text();
    UniqueFd out = child->take_stdout();
    // Waiting for this line makes sure the child already listens; without it the claim below could
    // win the race and take the name itself.
    ASSERT_EQ(testing::read_line(out.get(), 5000), "ready");

    auto refused = LocalListener::listen(path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SocketErrorKind::in_use);
    // A client learns the holder's process id from its socket.
    auto client = connect_local(path, 1000);
    ASSERT_TRUE(client);
    auto holder = peer_credentials(client->get());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->pid, child->pid());
    client->reset();

    ASSERT_TRUE(child->kill(SIGKILL));
    auto status = child->wait();
    ASSERT_TRUE(status);
    // wait() reports death by a signal as the negated signal number, so SIGKILL (9) comes back as
    // -9.
    EXPECT_EQ(*status, -9);
    ASSERT_TRUE(fs::exists(path));  // left behind by the dead listener
    // The socket file is still there, but the kernel refuses the connection. That must give the
    // same kind as a missing file, not a time-out.
    auto stale = connect_local(path, 100);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().kind, SocketErrorKind::no_listener);

    // Nothing is cleaned up by hand between the kill and this call: listen itself has to take the
    // freed lock and replace the leftover socket file.
    auto recovered = LocalListener::listen(path);
    ASSERT_TRUE(recovered) << recovered.error().error.text();
    auto again = connect_local(path, 1000);
    ASSERT_TRUE(again);
    EXPECT_TRUE(accept_peer(recovered->fd(), 1000));
}

TEST(LocalSocket, ForeignListenerAndNonSocketFileAreLeftAlone) {
    TempDir dir;
    // Another program listening on the path without our lock file.
    fs::path foreign = dir / "foreign.sock";
    // This socket is bound by hand, so no lock is held for its path. The lock alone would look
    // free, and only the fact that somebody answers on the socket shows that the name is taken.
    UniqueFd raw(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, foreign.c_str());
    ASSERT_EQ(::bind(raw.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(raw.get(), 4), 0);
    auto l = LocalListener::listen(foreign);
    ASSERT_FALSE(l);
    EXPECT_EQ(l.error().kind, SocketErrorKind::in_use);
    EXPECT_TRUE(fs::exists(foreign));

    fs::path file = dir / "plain";
    // The temporary stream closes at the end of the statement, so the 7 bytes of "keep me" are on
    // disk before listen sees the file.
    std::ofstream(file) << "keep me";
    auto f = LocalListener::listen(file);
    ASSERT_FALSE(f);
    // A plain file has no live holder, so the kind is `other` rather than `in_use`; the size check
    // then shows that its contents were not replaced.
    EXPECT_EQ(f.error().kind, SocketErrorKind::other);
    EXPECT_EQ(fs::file_size(file), 7u);
}

TEST(LocalSocket, ConnectTellsNoListenerFromTimeOut) {
    TempDir dir;
    auto none = connect_local(dir / "absent.sock", 100);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, SocketErrorKind::no_listener);

    // A listener whose queue is full and that never accepts.
    auto full = LocalListener::listen(dir / "full.sock", 0);
    ASSERT_TRUE(full);
    // Keeps the successful clients open until the test ends, so none of them hangs up while the
    // queue is being filled.
    std::vector<UniqueFd> queued;
    std::optional<SocketErrorKind> failure;
    // The loop does not rely on how many connections a backlog of 0 still lets in: it stops at the
    // first failure. If all 8 attempts succeeded, `failure` would stay empty and the comparison
    // below would fail.
    for (int i = 0; i < 8 && !failure; ++i) {
        auto c = connect_local(dir / "full.sock", 50);
        if (c) {
            queued.push_back(std::move(*c));
        } else {
            failure = c.error().kind;
        }
    }
    EXPECT_EQ(failure, SocketErrorKind::timed_out);
}

TEST(LocalSocket, SendAndReceiveWithoutSigpipe) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    UniqueFd a(sv[0]), b(sv[1]);
    ASSERT_TRUE(send_all(a.get(), "ping\n"));
    char buf[16];
    auto n = recv_some(b.get(), buf, 1000);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(buf, *n), "ping\n");

    // The peer is open but silent, which must be reported as a time-out. Once `a` is closed below,
    // the same call succeeds with 0 bytes, so callers can tell the two apart.
    auto quiet = recv_some(b.get(), buf, 20);
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error().kind, SocketErrorKind::timed_out);

    a.reset();
    auto eof = recv_some(b.get(), buf, 1000);
    ASSERT_TRUE(eof);
    EXPECT_EQ(*eof, 0u);
    // Writing to a closed peer is an error return, not the end of the process.
    EXPECT_FALSE(send_all(b.get(), "lost"));
}

TEST(LocalSocket, AsioAdoptsTheListeningDescriptor) {
    TempDir dir;
    auto listener = LocalListener::listen(dir / "core.sock");
    ASSERT_TRUE(listener);
    asio::io_context io;
    asio::local::stream_protocol::acceptor acceptor(io);
    // release_fd leaves the descriptor with one owner, so it is closed once. `listener` is
    // declared before `acceptor` and so destroyed after it, which keeps the claim and the socket
    // file in place while the acceptor is in use.
    acceptor.assign(asio::local::stream_protocol(), listener->release_fd());
    auto client = connect_local(dir / "core.sock", 1000);
    ASSERT_TRUE(client);
    asio::local::stream_protocol::socket session = acceptor.accept();
    auto peer = check_accepted_peer(session.native_handle());
    ASSERT_TRUE(peer) << peer.error().error.text();
    EXPECT_EQ(peer->pid, ::getpid());
    // Asio made this descriptor, so the flag is checked after check_accepted_peer, which has the
    // duty of setting it.
    EXPECT_EQ(::fcntl(session.native_handle(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ASSERT_TRUE(send_all(client->get(), "x"));
    char c = 0;
    EXPECT_EQ(asio::read(session, asio::buffer(&c, 1)), 1u);
    EXPECT_EQ(c, 'x');
}

TEST(LocalSocket, PeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a client as the user nobody";
    }
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);  // a folder another user can reach
    fs::path path = dir / "core.sock";
    auto listener = LocalListener::listen(path);
    ASSERT_TRUE(listener) << listener.error().error.text();
    ::chmod(path.c_str(), 0777);  // past the file mode: only the peer check is left

    SpawnOptions o;
    // setpriv switches user and then execs socat in the same process, so the pid of the spawned
    // child is also the pid the peer check sees. That is why the expected text below can use
    // client->pid().
    o.argv = {"setpriv",         "--reuid=nobody",
              "--regid=nogroup", "--clear-groups",
              "socat",           "-u",
              "OPEN:/dev/null",  "UNIX-CONNECT:" + path.string()};
    o.stderr_mode = StdioMode::null;
    auto client = spawn_process(o);
    ASSERT_TRUE(client) << client.error().text();
    auto refused = accept_peer(listener->fd(), 5000);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SocketErrorKind::peer_refused);
    EXPECT_EQ(
        refused.error().error.text(),
        fmt::format("başka bir kullanıcının bağlantısı reddedildi (kullanıcı 65534, süreç {})",
                    client->pid()));
    // Reaps the child. Only the wait has to succeed; socat's exit status is not examined, as its
    // connection was closed on it.
    EXPECT_TRUE(client->wait());

    // The listener goes on serving its own user.
    auto own = connect_local(path, 1000);
    ASSERT_TRUE(own);
    EXPECT_TRUE(accept_peer(listener->fd(), 1000));
}

}  // namespace
}  // namespace tulmo::platform
