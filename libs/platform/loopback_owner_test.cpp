/*
 * Checks the port-to-owner lookup in two ways: against the live proc files with a socket this
 * process opens, and against a small proc tree written to a temporary folder. The live test shows
 * that the parser fits the running kernel's table; the fixture gives fixed inodes, uids and pids,
 * so the cases that need another owner can be set up without a second user.
 */
#include "platform/loopback_owner.h"

#include <filesystem>
#include <fstream>
#include <random>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tulmo::platform {
namespace {

namespace fs = std::filesystem;

TEST(LoopbackOwner, OwnListenerIsTheChildsAndGoneWhenClosed) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(s, 1), 0);
    socklen_t len = sizeof a;
    // The address was bound with port 0, so the port the kernel picked is known only after this
    // call.
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    auto port = ntohs(a.sin_port);

    auto found = find_loopback_listener(port);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->uid, ::getuid());
    EXPECT_TRUE(process_holds_socket(::getpid(), found->inode));
    EXPECT_EQ(loopback_listener_owner(port, ::getpid()), ListenerOwner::Child);
    ::close(s);
    EXPECT_EQ(loopback_listener_owner(port, ::getpid()), ListenerOwner::None);
}

// A fixture tree: a listener on 127.0.0.1:8080 (inode 4242) and another
// address's listener on the same port; the child holds other sockets.
TEST(LoopbackOwner, ListenerOutsideTheChildsDescriptorsIsAnothers) {
    // The random suffix keeps runs that share the temporary folder from writing into each other's
    // tree.
    std::random_device rd;
    auto root = fs::temp_directory_path() / ("tulmo-loopback-" + std::to_string(rd()));
    fs::create_directories(root / "proc/net");
    std::ofstream(root / "proc/net/tcp")
        << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
           "timeout inode\n"
           "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001 "
           "       0 4242 1 0000000000000000 100 0 0 10 0\n"
           "   1: 00000000:1F91 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0 "
           "       0 4343 1 0000000000000000 100 0 0 10 0\n"
           "   2: 0100007F:1F92 0100007F:9999 01 00000000:00000000 00:00000000 00000000     0 "
           "       0 4444 1 0000000000000000 100 0 0 10 0\n";
    fs::create_directories(root / "proc/77/fd");
    // The link targets need not exist, because the lookup reads the text of a link and does not
    // follow it.
    fs::create_symlink("socket:[999]", root / "proc/77/fd/3");
    fs::create_symlink("/dev/null", root / "proc/77/fd/0");

    auto found = find_loopback_listener(8080, root);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->inode, 4242u);
    EXPECT_EQ(found->uid, 1001u);
    // Process 77 has readable descriptors, so they decide and the uid is not consulted. Adding the
    // link to inode 4242 below is the only change needed to turn the answer into Child.
    EXPECT_EQ(loopback_listener_owner(8080, 77, root), ListenerOwner::Other);
    fs::create_symlink("socket:[4242]", root / "proc/77/fd/4");
    EXPECT_EQ(loopback_listener_owner(8080, 77, root), ListenerOwner::Child);
    // Not on loopback, and not listening: no listener.
    EXPECT_EQ(loopback_listener_owner(8081, 77, root), ListenerOwner::None);
    EXPECT_EQ(loopback_listener_owner(8082, 77, root), ListenerOwner::None);
    // The child's descriptors unreadable: the owner's uid decides.
    EXPECT_EQ(loopback_listener_owner(8080, 78, root),
              ::getuid() == 1001 ? ListenerOwner::Child : ListenerOwner::Other);
    fs::remove_all(root);
}

}  // namespace
}  // namespace tulmo::platform
