/*
 * Runs a one-at-a-time accept loop on a loopback port that the kernel picks. Each accepted
 * connection carries one request: the loop reads it, stores a copy under the mutex, calls the
 * handler and closes the socket before it accepts the next. The socket listens before the
 * constructor returns, so a client may connect at once. The accept, read and hold loops poll in 50
 * ms steps and look at the stop flag between them, which lets the destructor join the thread.
 */
#pragma once

// A raw HTTP peer on 127.0.0.1 for the client's tests (header-only): it
// accepts connections on a thread, reads each request (head and a body of
// its Content-Length) and hands the socket and the request's bytes to the
// test's handler, which answers, closes, or keeps silent.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tulmo::platform::testing {

class RawPeer {
  public:
    // Gets the socket and the whole request; the socket is closed after it
    // returns.
    using Handler = std::function<void(int fd, const std::string& request)>;

    explicit RawPeer(Handler handler) : m_handler(std::move(handler)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 16);
        // The address asked for port 0, so the kernel chose a free one; it is read back here for
        // port() and url().
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~RawPeer() {
        m_stop = true;
        // Joined before the listening socket is closed, because the loop still polls that
        // descriptor. A handler that does not return blocks the join, so a handler with its own
        // wait loop has to check stopping().
        m_thread.join();
        ::close(m_listen);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    int port() const { return m_port; }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }
    bool stopping() const { return m_stop; }
    std::vector<std::string> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    static void send_all(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write
            // to a closed connection into an error return instead of a SIGPIPE that would end the
            // test program.
            ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Waits until the peer closes or the test ends.
    void hold(int fd) const {
        char c;
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            // Bytes that arrive are read and dropped; a recv of zero (closed) or less (error) ends
            // the wait.
            if (::poll(&p, 1, 50) > 0 && ::recv(fd, &c, 1, 0) <= 0) return;
        }
    }

  private:
    void run() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            auto request = read_request(fd);
            {
                // Released before the handler runs, so a handler may call requests() without a
                // deadlock and finds its own request there.
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            m_handler(fd, request);
            ::close(fd);
        }
    }

    std::string read_request(int fd) {
        std::string in;
        char buf[65536];
        std::size_t want = std::string::npos;
        while (!m_stop) {
            if (want != std::string::npos && in.size() >= want) break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            in.append(buf, static_cast<std::size_t>(n));
            auto end = in.find("\r\n\r\n");
            if (want == std::string::npos && end != std::string::npos) {
                std::size_t length = 0;
                auto cl = in.find("\r\nContent-Length: ");
                // The 18 skips the CRLF, the header name, its colon and the space. A match past
                // the end of the head belongs to the body and is ignored; with no match the length
                // stays 0.
                if (cl != std::string::npos && cl < end) length = std::stoul(in.substr(cl + 18));
                // The size at which the request is whole: a head whose blank line starts at 60 and
                // a length of 5 give 60 + 4 + 5 = 69 bytes.
                want = end + 4 + length;
            }
        }
        // A connection that closed early, or a stop, gives back whatever had come, possibly an
        // empty string.
        return in;
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

}  // namespace tulmo::platform::testing
