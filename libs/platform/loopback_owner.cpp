/*
 * Answers who owns a loopback port by joining two kernel views on the socket inode. The TCP table
 * turns a port into an inode and a uid, and a process's descriptor links show whether it holds
 * that inode. loopback_listener_owner runs the two lookups in that order and falls back to the uid
 * when the descriptors give no answer. Each lookup takes a root folder, so a made-up proc tree can
 * replace the real one. No state is kept, so an answer describes only the moment of the call.
 */
#include "platform/loopback_owner.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/fd.h"

namespace tulmo::platform {

namespace fs = std::filesystem;

namespace {

// 127.0.0.1 as the kernel prints it: the address in host order on a
// little-endian machine, in hexadecimal.
constexpr std::string_view kLoopbackHex = "0100007F";
// Compared as text with the state column, so it must keep the table's form of two uppercase
// digits.
constexpr std::string_view kListenState = "0A";

// Succeeds only when the whole of `s` is hexadecimal digits that fit in 64 bits; an empty string
// or trailing characters fail. "1F90" gives 8080.
bool parse_hex(std::string_view s, std::uint64_t& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out, 16);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

std::optional<LoopbackListener> find_loopback_listener(std::uint16_t port, const fs::path& root) {
    std::ifstream in(root / "proc/net/tcp");
    if (!in) return std::nullopt;
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
        std::string fields[10];
        std::size_t n = 0;
        std::size_t pos = 0;
        // Columns are padded with runs of spaces, so each round skips the padding and then takes
        // one word. Ten words reach as far as the inode; the rest of the row is ignored.
        while (n < 10) {
            pos = line.find_first_not_of(' ', pos);
            if (pos == std::string::npos) break;
            auto end = line.find(' ', pos);
            fields[n++] =
                line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            if (end == std::string::npos) break;
            pos = end;
        }
        // A short row has no inode column, so it is skipped rather than read with empty fields.
        if (n < 10) continue;
        std::string_view local = fields[1];
        auto colon = local.find(':');
        if (colon == std::string_view::npos || local.substr(0, colon) != kLoopbackHex) continue;
        std::uint64_t p = 0;
        if (!parse_hex(local.substr(colon + 1), p) || p != port) continue;
        if (fields[3] != kListenState) continue;
        std::uint64_t uid = 0;
        std::uint64_t inode = 0;
        auto ur = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
        auto ir = std::from_chars(fields[9].data(), fields[9].data() + fields[9].size(), inode);
        // Inode 0 identifies no socket, so it could not be matched with a descriptor link; the
        // search moves on to the next row.
        if (ur.ec != std::errc() || ir.ec != std::errc() || inode == 0) continue;
        return LoopbackListener{inode, static_cast<uid_t>(uid)};
    }
    return std::nullopt;
}

bool process_holds_socket(pid_t pid, std::uint64_t inode, const fs::path& root) {
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    std::error_code ec;
    fs::directory_iterator it(root / "proc" / std::to_string(pid) / "fd", ec);
    if (ec) return false;
    for (const auto& entry : it) {
        auto target = fs::read_symlink(entry.path(), ec);
        // A descriptor can be closed between the listing and this read, so a link that fails to
        // read is passed over and the search continues.
        if (!ec && target.native() == wanted) return true;
    }
    return false;
}

ListenerOwner loopback_listener_owner(std::uint16_t port, pid_t pid, const fs::path& root) {
    auto listener = find_loopback_listener(port, root);
    if (!listener) return ListenerOwner::None;
    std::error_code ec;
    auto fd_dir = root / "proc" / std::to_string(pid) / "fd";
    // Listing an unreadable folder gives the end iterator, the same as an empty one. Either way
    // there is nothing to compare, so only a folder with at least one entry lets the descriptors
    // decide.
    if (fs::is_directory(fd_dir, ec) &&
        fs::directory_iterator(fd_dir, ec) != fs::directory_iterator() && !ec)
        return process_holds_socket(pid, listener->inode, root) ? ListenerOwner::Child
                                                                : ListenerOwner::Other;
    return listener->uid == ::getuid() ? ListenerOwner::Child : ListenerOwner::Other;
}

base::Result<std::uint16_t> free_loopback_port() {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return base::fail(base::errno_error("socket", errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return base::fail(base::errno_error("bind", errno));
    socklen_t len = sizeof addr;
    // Port 0 made the kernel choose a port during bind, so the number has to be read back. The
    // descriptor closes on return, which frees the port for the caller.
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return base::fail(base::errno_error("getsockname", errno));
    return ntohs(addr.sin_port);
}

}  // namespace tulmo::platform
