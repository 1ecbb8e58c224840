#pragma once

// The process's two connections to the sound server, each a threaded
// mainloop and a context, made on first use and remade after the server goes
// away:
// - `streams()` ("tulmo-pulse"): the streams' data only. Its loop thread
//   runs the streams' callbacks at the audio threads' real-time priority, so
//   nothing there may wait for a listing or parse one.
// - `control()` ("tulmo-pulse-ctl"): introspection (snapshots), module
//   queries and the subscription to the server's device events, at ordinary
//   priority. A busy server or a long listing delays only this loop.
//
// Every call locks the mainloop for its duration and waits for the server's
// answer (at most kPulseTimeoutMs). A failed connection attempt is remembered
// for half a second, so that callers polling several times a second (the
// status sampling, the speaker's device check) do not hammer a missing
// server.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <pulse/pulseaudio.h>

#include "platform/audio/thread_priority.h"
#include "platform/audio/types.h"

namespace tulmo::platform::audio {

inline constexpr std::int64_t kPulseTimeoutMs = 3000;

struct PulseDevice {
    bool is_sink = true;
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::string description;
    std::string monitor_source;                   // sinks: their monitor source
    std::uint32_t monitor_of = PA_INVALID_INDEX;  // sources: the sink they monitor
    std::uint32_t card = PA_INVALID_INDEX;
    std::string card_name;
    std::map<std::string, std::string> props;
    pa_sample_spec spec{};
    pa_cvolume volume{};
    bool muted = false;
    bool unplugged = false;  // the active port reports nothing plugged in
    std::uint64_t latency_us = 0;
};

// A sink-input or source-output.
struct PulseStreamInfo {
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint32_t device = PA_INVALID_INDEX;  // sink or source index
    std::uint32_t pid = 0;
    std::string binary;
    std::string role;
    bool corked = false;
    bool has_volume = true;
    pa_cvolume volume{};
};

struct PulseSnapshot {
    std::string default_sink;
    std::string default_source;
    std::vector<PulseDevice> sinks;    // index order
    std::vector<PulseDevice> sources;  // index order, monitors included
    std::vector<PulseStreamInfo> sink_inputs;
    std::vector<PulseStreamInfo> source_outputs;
};

// What a snapshot should hold (the rest stays empty).
inline constexpr unsigned kSnapServer = 1, kSnapSinks = 2, kSnapSources = 4, kSnapSinkInputs = 8,
                          kSnapSourceOutputs = 16, kSnapCards = 32;

class PulseLink {
  public:
    // The connection of the streams, and the one of everything else.
    static PulseLink& streams();
    static PulseLink& control();

    pa_threaded_mainloop* loop() const { return m_loop; }

    // Runs `fn` with the mainloop locked and a ready context (connecting
    // first when needed). `fn` may call `wait_op`.
    Status with_context(const std::function<Status(pa_context*)>& fn);
    // With the lock held: waits until `op` is done (and unrefs it); a
    // timeout or a broken connection is an error.
    Status wait_op(pa_context* ctx, pa_operation* op);
    // With the lock held: waits until `done()` or the time-out.
    Status wait_until(pa_context* ctx, const std::function<bool()>& done, std::int64_t timeout_ms);

    Result<PulseSnapshot> snapshot(unsigned what);

    // Whether a server answers (connecting when needed): false when none
    // exists or it refuses; an error when the client cannot start or the
    // server does not get ready within kPulseTimeoutMs.
    Result<bool> server_running();

    // The error of the last failed call, with the context's reason.
    static Error pulse_error(pa_context* ctx, std::string message);
    // libpulse's text for an error code (it has none for a code it does not know).
    static const char* error_text(int err);

    // Control connection: `fn` runs (on the loop thread, with its lock held:
    // it must only note the event and return) after the server reports a
    // device or server change, and when the connection is lost. The
    // subscription is made with the connection (the next call that needs
    // one makes it) and again on every reconnection. Answers a key for
    // `remove_listener`, which returns once no call of `fn` runs.
    std::uint64_t add_listener(std::function<void()> fn);
    void remove_listener(std::uint64_t key);

  private:
    PulseLink(const char* name, bool realtime);
    Result<pa_context*> connected_locked();
    void notify_listeners();
    static void state_cb(pa_context* ctx, void* self);
    static void event_cb(pa_context* ctx, pa_subscription_event_type_t type, std::uint32_t index,
                         void* self);

    bool m_control;  // the control connection (else the streams')
    pa_threaded_mainloop* m_loop = nullptr;
    // The streams' loop thread carries every stream's data: it runs at the
    // audio threads' real-time priority where the process may have it (kept
    // for good: the link is never destroyed).
    std::optional<ProAudioGuard> m_priority;
    std::optional<SharedCpuGuard> m_cpu;
    pa_context* m_ctx = nullptr;
    std::int64_t m_failed_at_ms = -1;
    std::optional<Error> m_last_failure;
    bool m_logged_failure = false;
    bool m_failure_unknown = false;  // the last failure cannot tell "no server"
    std::mutex m_listeners_lock;
    std::map<std::uint64_t, std::function<void()>> m_listeners;
    std::uint64_t m_next_listener = 1;
};

// The server's modules, devices and recording streams (pulse_config.cpp).
struct ServerConfig;
Result<ServerConfig> read_pulse_server_config();

// Volume helpers.
float cvolume_to_slider(const pa_cvolume& v);  // max channel / PA_VOLUME_NORM, clamped to 0..1
float cvolume_to_linear(const pa_cvolume& v);  // max channel as linear gain, clamped to 0..1
pa_cvolume cvolume_with_max(pa_cvolume v, pa_volume_t max);

}  // namespace tulmo::platform::audio
