#pragma once

// A stand-in for the Discord desktop client's local RPC socket, for tests
// (header-only, shared by the unit and the end-to-end tests): listens on
// "discord-ipc-<n>" in a folder the test names, in the test process. It
// answers the handshake with READY and SET_ACTIVITY with a reply carrying the
// request's nonce and "data" {name, details, state}; each connection follows
// its own script. Every frame received is recorded.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/local_socket.h"

namespace tulmo::platform::testing {

struct FakeDiscordScript {
    enum class Handshake { Ready, Error, Silent };
    Handshake handshake = Handshake::Ready;
    bool ping_first = false;                   // a ping (opcode 3) before each reply
    bool other_nonce_first = false;            // a reply with another nonce before each reply
    bool not_json_first = false;               // a payload that is not JSON before each reply
    std::optional<std::string> error_message;  // replies with "evt" "ERROR"
    bool close = false;                        // replies with opcode 2
    std::optional<std::uint32_t> reply_bytes;  // a reply of exactly this length
    std::chrono::milliseconds hold_first{0};   // the first reply held back
    bool stall = false;                        // never replies
};

struct FakeDiscordFrame {
    int connection = 0;  // numbered from 0 in accept order
    std::uint32_t opcode = 0;
    nlohmann::json value;
};

class FakeDiscord {
  public:
    // Listens on `dir`/discord-ipc-<n> (the folder is created). Connection i
    // follows scripts[i], the last one repeating; none: the defaults.
    static std::unique_ptr<FakeDiscord> start(const std::filesystem::path& dir, int n,
                                              std::vector<FakeDiscordScript> scripts,
                                              std::string* why) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        auto listener = LocalListener::listen(dir / ("discord-ipc-" + std::to_string(n)));
        if (!listener) {
            if (why) *why = listener.error().error.text();
            return nullptr;
        }
        auto f = std::unique_ptr<FakeDiscord>(new FakeDiscord(std::move(*listener)));
        f->m_scripts = std::move(scripts);
        if (f->m_scripts.empty()) f->m_scripts.emplace_back();
        f->m_thread = std::thread([p = f.get()] { p->serve(); });
        return f;
    }
    ~FakeDiscord() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    FakeDiscord(const FakeDiscord&) = delete;
    FakeDiscord& operator=(const FakeDiscord&) = delete;

    std::vector<FakeDiscordFrame> frames() const {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    int connections() const { return m_connections.load(); }
    // The SET_ACTIVITY requests received so far.
    std::vector<FakeDiscordFrame> activities() const {
        std::vector<FakeDiscordFrame> out;
        for (auto& f : frames())
            if (f.opcode == 1 && f.value.is_object() && f.value.value("cmd", "") == "SET_ACTIVITY")
                out.push_back(f);
        return out;
    }
    // Polls until `ready` holds (up to `timeout`); whether it did.
    bool wait_for(const std::function<bool()>& ready,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!ready()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Sends close (opcode 2) on the connection open now and ends it; returns
    // once done (false when no connection took it within 5 s).
    bool close_now() {
        const int before = m_pushed.load();
        m_push_close = true;
        return wait_for([&] { return m_pushed.load() > before; }, std::chrono::seconds(5));
    }

  private:
    explicit FakeDiscord(LocalListener listener) : m_listener(std::move(listener)) {}

    static std::string frame(std::uint32_t opcode, const std::string& payload,
                             std::optional<std::uint32_t> length = std::nullopt) {
        std::string out;
        const std::uint32_t n = length.value_or(static_cast<std::uint32_t>(payload.size()));
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((opcode >> (8 * i)) & 0xFF));
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
        return out + payload;
    }

    // Reads exactly n bytes unless stopped or closed.
    bool read_exact(int fd, char* out, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            if (m_stop) return false;
            auto r = recv_some(fd, std::span<char>(out + got, n - got), 50);
            if (!r) {
                if (r.error().kind == SocketErrorKind::timed_out) continue;
                return false;
            }
            if (*r == 0) return false;
            got += *r;
        }
        return true;
    }

    void pause(std::chrono::milliseconds d) {
        const auto until = std::chrono::steady_clock::now() + d;
        while (!m_stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    void serve() {
        while (!m_stop) {
            auto peer = accept_peer(m_listener.fd(), 50);
            if (!peer) continue;
            const int index = m_connections.fetch_add(1);
            const FakeDiscordScript& script =
                m_scripts[std::min<std::size_t>(std::size_t(index), m_scripts.size() - 1)];
            talk(peer->fd.get(), index, script);
        }
    }

    void talk(int fd, int index, const FakeDiscordScript& script) {
        bool first_reply = true;
        for (;;) {
            char head[8];
            // Between frames: a pushed close, else the next frame.
            std::size_t got = 0;
            while (got < 8) {
                if (m_stop) return;
                if (m_push_close.exchange(false)) {
                    (void)send_all(fd, frame(2, "{}"));
                    ++m_pushed;
                    return;
                }
                auto r = recv_some(fd, std::span<char>(head + got, 8 - got), 50);
                if (!r) {
                    if (r.error().kind == SocketErrorKind::timed_out) continue;
                    return;
                }
                if (*r == 0) return;
                got += *r;
            }
            std::uint32_t opcode = 0, length = 0;
            for (int i = 3; i >= 0; --i) opcode = (opcode << 8) | std::uint8_t(head[i]);
            for (int i = 7; i >= 4; --i) length = (length << 8) | std::uint8_t(head[i]);
            std::string payload(length, '\0');
            if (!read_exact(fd, payload.data(), length)) return;
            auto value = nlohmann::json::parse(payload, nullptr, false);
            if (value.is_discarded()) value = nullptr;
            {
                std::lock_guard lock(m_mutex);
                m_frames.push_back({index, opcode, value});
            }
            if (opcode == 0) {
                using H = FakeDiscordScript::Handshake;
                if (script.handshake == H::Ready) {
                    (void)send_all(fd,
                                   frame(1, R"({"cmd":"DISPATCH","data":{"v":1},"evt":"READY"})"));
                } else if (script.handshake == H::Error) {
                    (void)send_all(
                        fd,
                        frame(
                            1,
                            R"({"cmd":"DISPATCH","data":{"code":4000,"message":"no"},"evt":"ERROR"})"));
                    return;
                }
                continue;
            }
            if (opcode != 1 || !value.is_object() || value.value("cmd", "") != "SET_ACTIVITY")
                continue;
            if (script.stall) continue;
            if (first_reply && script.hold_first.count() > 0) pause(script.hold_first);
            first_reply = false;
            const std::string nonce = value.value("nonce", "");
            if (script.ping_first) (void)send_all(fd, frame(3, R"({"ping":7})"));
            if (script.not_json_first) (void)send_all(fd, frame(1, "not json {"));
            if (script.other_nonce_first)
                (void)send_all(
                    fd,
                    frame(
                        1,
                        R"({"cmd":"SET_ACTIVITY","data":{},"evt":null,"nonce":"0000000000000000"})"));
            if (script.close) {
                (void)send_all(fd, frame(2, R"({"code":1000})"));
                return;
            }
            nlohmann::json reply = {{"cmd", "SET_ACTIVITY"}, {"evt", nullptr}, {"nonce", nonce}};
            if (script.error_message) {
                reply["evt"] = "ERROR";
                reply["data"] = {{"code", 4000}, {"message", *script.error_message}};
            } else {
                const auto& args = value["args"];
                const auto& a = args.is_object() ? args["activity"] : nlohmann::json();
                reply["data"] = {{"name", "Tulmo"}};
                if (a.is_object()) {
                    reply["data"]["details"] = a.value("details", "");
                    reply["data"]["state"] = a.value("state", "");
                }
            }
            std::string text = reply.dump();
            if (script.reply_bytes) {
                const std::uint32_t want = *script.reply_bytes;
                if (want > 1'048'576) {
                    // Only the header: a client that refuses it reads no further.
                    (void)send_all(fd, frame(1, "", want));
                    continue;
                }
                reply["pad"] = "";
                const std::size_t bare = reply.dump().size();
                reply["pad"] = std::string(want > bare ? want - bare : 0, 'x');
                text = reply.dump();
            }
            (void)send_all(fd, frame(1, text));
        }
    }

    LocalListener m_listener;
    std::vector<FakeDiscordScript> m_scripts;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_push_close{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_pushed{0};
    mutable std::mutex m_mutex;
    std::vector<FakeDiscordFrame> m_frames;
};

}  // namespace tulmo::platform::testing
