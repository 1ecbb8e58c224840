/*
 * Claims the core's socket name and words the refusal when that fails. claim_pipe_name resolves
 * the path and listens on it; only when the name is in use does it go on to probe_running_core,
 * whose answer claim_refusal turns into the text for the user. Other faults come back as opening
 * errors without a probe.
 */
#include "ipc/probe.h"

#include <array>

#include <fmt/format.h>

#include "base/unicode.h"
#include "platform/fd.h"

namespace tulmo::core {

namespace {

// A core's reply is one short line; a holder that streams more without a
// newline is no core.
constexpr std::size_t kProbeReplyLimit = 65'536;

}  // namespace

// Searches for the two quoted words anywhere in the line instead of parsing JSON. A reply with the
// probe's id but no "result", such as a JSON-RPC error, is not a match.
bool is_core_probe_answer(std::string_view line) {
    return line.find("\"tulmo-probe\"") != std::string_view::npos &&
           line.find("\"result\"") != std::string_view::npos;
}

ProbeAnswer probe_running_core(const std::filesystem::path& socket_path, int timeout_ms) {
    ProbeAnswer answer;
    const std::int64_t deadline = platform::monotonic_ms() + timeout_ms;
    auto remaining = [deadline] {
        // Clamped at 0, so a step that starts after the deadline is not handed a negative timeout.
        return static_cast<int>(std::max<std::int64_t>(0, deadline - platform::monotonic_ms()));
    };

    auto fd = platform::connect_local(socket_path, remaining());
    if (!fd) return answer;
    // Read before the request goes out, so a holder that never replies can still be named by its
    // process id.
    if (auto peer = platform::peer_credentials(fd->get())) answer.holder_pid = peer->pid;
    if (!platform::send_all(fd->get(), kProbeRequest)) return answer;

    std::string line;
    std::array<char, 8192> buffer;
    while (line.size() < kProbeReplyLimit) {
        auto n = platform::recv_some(fd->get(), buffer, remaining());
        // A failed read or a count of 0 ends the loop, and what arrived until then is still judged
        // below.
        if (!n || *n == 0) break;
        line.append(buffer.data(), *n);
        if (auto nl = line.find('\n'); nl != std::string::npos) {
            line.resize(nl + 1);
            break;
        }
    }
    if (!base::valid_utf8(line)) return answer;
    answer.core_answered = is_core_probe_answer(line);
    return answer;
}

base::Error claim_refusal(std::string_view pipe_name, const ProbeAnswer& answer) {
    if (answer.core_answered) {
        return base::Error(fmt::format("Tulmo çekirdeği zaten çalışıyor ({})", pipe_name));
    }
    const std::string holder =
        answer.holder_pid != 0 ? fmt::format(" (süreç kimliği {})", answer.holder_pid) : "";
    return base::Error(fmt::format(
        "Tulmo'nin iletişim borusunu başka bir program tutuyor{}: {}. O programı kapat (sistem "
        "izleyicisiyle ya da kill komutuyla) ya da bilgisayarı yeniden başlat, sonra Tulmo'yi "
        "yeniden aç.",
        holder, pipe_name));
}

base::Result<platform::LocalListener> claim_pipe_name(std::string_view pipe_name) {
    const std::string opened = fmt::format("{} açılamadı", pipe_name);
    auto path = platform::resolve_socket_path(pipe_name);
    if (!path) return base::fail(std::move(path).error().context(opened));
    auto listener = platform::LocalListener::listen(*path);
    if (listener) return std::move(*listener);
    if (listener.error().kind != platform::SocketErrorKind::in_use) {
        return base::fail(std::move(listener).error().error.context(opened));
    }
    return base::fail(claim_refusal(pipe_name, probe_running_core(*path)));
}

}  // namespace tulmo::core
