/*
 * Talks to the core process over a local socket, with one request per connection: one line of JSON
 * goes out and one comes back. A connection is handed on only after the user at the other end has
 * been compared with the current one. core_request uses such a connection and keeps errors
 * reported by the core apart from failures on the way, and failure_value turns either into JSON
 * for the page. Starting the core is left to connect_or_start_core; core_request just fails when
 * nobody listens.
 */
#include "core_client.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>

#include "base/folders.h"
#include "base/json_write.h"
#include "platform/process.h"
#include "platform/webview/ui_process.h"

#include "ui_log.h"

namespace tulmo::ui {

namespace {

// With the poll step below this allows at most about 80 tries. The failure text in
// start_core_and_wait says 8 seconds, so the two change together.
constexpr int kStartWaitMs = 8'000;
constexpr int kStartPollMs = 100;

// The kind matters to connect_or_start_core, which starts the core for no_listener alone.
platform::SocketError transport(platform::SocketErrorKind kind, base::Error e) {
    return platform::SocketError{kind, std::move(e)};
}

}  // namespace

base::Json CoreError::to_json() const {
    return base::Json{{"code", code}, {"message", message}, {"data", data}};
}

base::Result<std::filesystem::path> core_socket_path() {
    return platform::resolve_socket_path(base::resolve_pipe_name());
}

platform::SocketResult<platform::UniqueFd> connect_core_pipe() {
    auto path = core_socket_path();
    if (!path) {
        return std::unexpected(transport(platform::SocketErrorKind::other, path.error()));
    }
    auto fd = platform::connect_local(*path, kConnectTimeoutMs);
    if (!fd) return std::unexpected(std::move(fd.error()));
    auto peer = platform::peer_credentials(fd->get());
    if (!peer) {
        return std::unexpected(transport(platform::SocketErrorKind::other, peer.error()));
    }
    // Checked before a byte is sent, so no request reaches another user's process. With uid 1000
    // here and 1001 there, the caller gets peer_refused.
    if (peer->uid != platform::current_uid()) {
        return std::unexpected(transport(
            platform::SocketErrorKind::peer_refused,
            base::Error(fmt::format("çekirdek soketini başka bir kullanıcı açmış (uid {}): {}",
                                    peer->uid, path->string()))));
    }
    return std::move(*fd);
}

// Gives one line without its ending, an empty optional if the peer closed with nothing pending, or
// an error if it closed in mid-line. `pending` belongs to the caller and keeps what follows the
// line: "a\r\nb" gives "a" and leaves "b" for the next call.
base::Result<std::optional<std::string>> read_line(int fd, std::string& pending,
                                                   std::size_t max_bytes, std::size_t chunk_bytes) {
    std::size_t scanned = 0;
    for (;;) {
        const auto nl = pending.find('\n', scanned);
        if (nl != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return std::optional<std::string>(std::move(line));
        }
        // Bytes already searched hold no newline, so the next search starts at the new ones.
        scanned = pending.size();
        // Tested only while no newline has been found. `pending` can thus pass the limit by up to
        // one chunk, and a line completed by that chunk is still returned.
        if (pending.size() > max_bytes) {
            return base::fail("çekirdeğin yanıtı çok uzun");
        }
        char buf[65536];
        // The lower bound matters: a chunk of 0 would read nothing, and the test below would take
        // that for a closed connection. The upper bound is the size of the buffer.
        auto n = platform::recv_some(
            fd, std::span<char>(buf, std::clamp<std::size_t>(chunk_bytes, 1, sizeof buf)), -1);
        if (!n) return std::unexpected(n.error().error);
        if (*n == 0) {
            if (pending.empty()) return std::optional<std::string>();
            return base::fail("çekirdek yanıtı bitirmeden bağlantıyı kapattı");
        }
        pending.append(buf, *n);
    }
}

CoreResult core_request(std::string_view method, const base::Json& params) {
    auto fail_with = [](std::string text, const base::Error& cause) {
        return std::unexpected(CoreFailure(base::Error(std::move(text), cause.text())));
    };
    auto fd = connect_core_pipe();
    if (!fd) return fail_with("çekirdeğe bağlanılamadı", fd.error().error);

    base::Json request = base::Json::object();
    // A fixed id will do, because the connection carries this one request.
    request["id"] = 1;
    request["jsonrpc"] = "2.0";
    request["method"] = std::string(method);
    request["params"] = params;
    std::string line = base::json_to_text(request);
    line += '\n';
    if (auto sent = platform::send_all(fd->get(), line); !sent) {
        return fail_with("çekirdeğe istek gönderilemedi", sent.error());
    }
    std::string pending;
    auto reply_line = read_line(fd->get(), pending);
    if (!reply_line) return fail_with("çekirdeğin yanıtı okunamadı", reply_line.error());
    // The read worked but the peer closed without sending anything. An empty line is different: it
    // is a present value and goes on to the parser.
    if (!*reply_line) {
        return std::unexpected(
            CoreFailure(base::Error("çekirdek yanıt vermeden bağlantıyı kapattı")));
    }
    auto reply = base::parse_json(**reply_line);
    if (!reply) return fail_with("çekirdeğin yanıtı okunamadı", reply.error());
    // Looked at before "result", so a reply holding both counts as a failure.
    if (reply->is_object() && reply->contains("error")) {
        const auto& e = (*reply)["error"];
        CoreError err;
        if (e.is_object()) {
            // A field that is missing or of the wrong type keeps its default in CoreError; the
            // reply is still reported as an error of the core.
            if (e.contains("code") && e["code"].is_number_integer())
                err.code = e["code"].get<int>();
            if (e.contains("message") && e["message"].is_string()) {
                err.message = e["message"].get<std::string>();
            }
            if (e.contains("data")) err.data = e["data"];
        }
        return std::unexpected(CoreFailure(std::move(err)));
    }
    // Presence is what counts, so a null result is a success.
    if (reply->is_object() && reply->contains("result")) return std::move((*reply)["result"]);
    return std::unexpected(CoreFailure(base::Error("çekirdeğin yanıtında sonuç yok")));
}

// The page can tell the two apart by type: an object with code, message and data comes from the
// core, a plain string from this side.
base::Json failure_value(const CoreFailure& failure) {
    if (const auto* core = std::get_if<CoreError>(&failure)) return core->to_json();
    return base::Json(std::get<base::Error>(failure).text());
}

base::Result<std::filesystem::path> core_executable() {
    // A set but empty variable counts as unset. Neither path is checked for existence here.
    if (auto v = base::env_var("TULMO_CORE_EXE"); v && !v->empty())
        return std::filesystem::path(*v);
    auto self = TULMO_TRY(platform::current_executable());
    return self.parent_path() / "tulmo-core";
}

base::Status start_core_and_wait() {
    auto exe = TULMO_TRY(core_executable());
    platform::SpawnOptions options;
    options.argv = {exe.string()};
    options.stdin_mode = platform::StdioMode::null;
    options.stdout_mode = platform::StdioMode::null;
    if (auto started = platform::spawn_detached(std::move(options)); !started) {
        return base::fail(started.error().context("çekirdek başlatılamadı"));
    }
    ui_logf("çekirdek başlatıldı: {}", exe.string());
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Sleeps before the first try, as a process just started needs time to listen.
        std::this_thread::sleep_for(std::chrono::milliseconds(kStartPollMs));
        // This connection is only a probe and closes at the end of the `if`. A failure of any kind
        // means another try until the deadline.
        if (auto fd = connect_core_pipe(); fd) return {};
    }
    return base::fail("çekirdek 8 saniyede yanıt vermedi");
}

platform::SocketResult<platform::UniqueFd> connect_or_start_core() {
    auto fd = connect_core_pipe();
    // Other failures, such as peer_refused, go straight back, since they don't show that the core
    // is absent.
    if (fd || fd.error().kind != platform::SocketErrorKind::no_listener) return fd;
    if (auto started = start_core_and_wait(); !started) {
        return std::unexpected(
            platform::SocketError{platform::SocketErrorKind::other, started.error()});
    }
    // A new connection, because the probe that ended the wait is already closed.
    return connect_core_pipe();
}

}  // namespace tulmo::ui
