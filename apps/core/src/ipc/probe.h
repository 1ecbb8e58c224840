#pragma once

// The single-instance claim of the core pipe and the probe that tells, when
// the name is taken, a running core from another program holding it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/local_socket.h"

namespace tulmo::core {

// How long the claim waits for the holder of the name to answer the probe.
inline constexpr int kProbeTimeoutMs = 600;

// The probe's request line, newline included (65 bytes).
inline constexpr std::string_view kProbeRequest =
    "{\"jsonrpc\":\"2.0\",\"id\":\"tulmo-probe\",\"method\":\"ping\",\"params\":{}}\n";

struct ProbeAnswer {
    bool core_answered = false;   // a reply carrying the probe's id and a result
    std::int32_t holder_pid = 0;  // the listening process, 0 when not known
};

// Connects to the socket, learns the listener's process id, sends the probe
// and reads one line, all within `timeout_ms`. A failure at any point keeps
// what was learnt by then.
ProbeAnswer probe_running_core(const std::filesystem::path& socket_path,
                               int timeout_ms = kProbeTimeoutMs);

// Whether a reply line is a core's answer to the probe.
bool is_core_probe_answer(std::string_view line);

// The claim's refusal for a probe answer: "Tulmo çekirdeği zaten çalışıyor
// ({})", or the text for a pipe held by another program.
base::Error claim_refusal(std::string_view pipe_name, const ProbeAnswer& answer);

// Claims the pipe name (the first instance): the listener that holds the
// claim for as long as it lives. Refused with claim_refusal's texts while a
// live process holds the name; "{} açılamadı" over any other fault.
base::Result<platform::LocalListener> claim_pipe_name(std::string_view pipe_name);

}  // namespace tulmo::core
