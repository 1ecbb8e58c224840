#pragma once

// The audio layer's interfaces: an enumerator of endpoints, endpoints with
// their properties, shared-mode streams (event-driven or polled) with their
// render and capture services, endpoint volume, per-application sessions and
// process loopback. One `Backend` implements them all: the PulseAudio one on
// a desktop and in CI against a private daemon, or the virtual one, which
// tests script. The virtual backend is used only when forced (the
// environment variable TULMO_AUDIO_BACKEND=virtual, or `set_backend` from a
// test); without a reachable sound server the PulseAudio backend simply has
// no devices.
//
// Every object is used by one thread at a time; different objects may be
// used on different threads at once. Calls never throw.
//
// Threads: enumeration, properties, volumes and sessions may block briefly on
// the sound server and belong on ordinary threads. The stream calls that a
// real-time audio thread makes per block — `current_padding`,
// `RenderClient::get_buffer` / `release_buffer`, `CaptureClient::*` — never
// allocate, lock or wait.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/clock.h"
#include "platform/audio/server_config.h"
#include "platform/audio/types.h"

namespace tulmo::platform::audio {

class AudioClient;
class EndpointVolume;
class SessionManager;

// One audio endpoint (a sink or a source of the sound server).
class Endpoint {
  public:
    virtual ~Endpoint() = default;

    virtual Flow flow() const = 0;
    // The endpoint id: "{0.0.0.00000000}.{guid}" for render endpoints and
    // "{0.0.1.00000000}.{guid}" for capture endpoints; the guid is stable for
    // as long as the device keeps its name.
    virtual Result<std::string> id() = 0;
    // One of the kState* bits.
    virtual Result<std::uint32_t> state() = 0;

    // Properties, read from the endpoint's property store (opened read-only).
    // Each fails when the store or the property cannot be read.
    virtual Result<std::string> friendly_name() = 0;
    // The bus the device hangs on: "BTHENUM" / "BTHHFENUM" (Bluetooth audio
    // or hands-free), "USB", "HDAUDIO"; fails when not known.
    virtual Result<std::string> enumerator_name() = 0;
    // The physical device the endpoint belongs to, as "{guid}": the render
    // and capture endpoints of one headset share it.
    virtual Result<std::string> container_id() = 0;

    virtual Result<std::unique_ptr<AudioClient>> activate_audio_client() = 0;
    virtual Result<std::unique_ptr<EndpointVolume>> activate_endpoint_volume() = 0;
    virtual Result<std::unique_ptr<SessionManager>> activate_session_manager() = 0;
};
using EndpointPtr = std::shared_ptr<Endpoint>;

class DeviceEnumerator {
  public:
    virtual ~DeviceEnumerator() = default;

    // Endpoints of one direction whose state is in `state_mask`, in a stable
    // order (the server's creation order).
    virtual Result<std::vector<EndpointPtr>> enum_endpoints(Flow flow,
                                                            std::uint32_t state_mask) = 0;
    // The default endpoint; fails (NotFound or no server) when there is none.
    virtual Result<EndpointPtr> default_endpoint(Flow flow, Role role) = 0;
    // The endpoint with this id, in whatever state; NotFound when unknown.
    virtual Result<EndpointPtr> get_device(std::string_view id) = 0;
};

class EndpointVolume {
  public:
    virtual ~EndpointVolume() = default;
    // Master volume as a 0.0 .. 1.0 scalar (the sound server's volume slider
    // position, 1.0 = 100 %).
    virtual Result<float> master_scalar() = 0;
    virtual Status set_master_scalar(float level) = 0;
    virtual Result<bool> mute() = 0;
    virtual Status set_mute(bool mute) = 0;
};

enum class SessionState : std::uint8_t { Inactive, Active, Expired };

// One application's audio session on one endpoint (all its streams there).
class SessionControl {
  public:
    virtual ~SessionControl() = default;
    virtual Result<SessionState> state() = 0;
    // 0 when the session's process is not known.
    virtual Result<std::uint32_t> process_id() = 0;
    // "<endpoint id>|<executable path with '\'
    // separators>%b{00000000-0000-0000-0000-000000000000}|1%b<pid>", or "<endpoint id>|#%b{...}"
    // for the system sounds session. Stable for the life of the process's session.
    virtual Result<std::string> instance_id() = 0;
    // The session's volume scalar (linear gain 0.0 .. 1.0).
    virtual Result<float> volume() = 0;
    virtual Status set_volume(float level) = 0;
};

class SessionManager {
  public:
    virtual ~SessionManager() = default;
    // The endpoint's sessions in a stable order (first stream's creation).
    virtual Result<std::vector<std::unique_ptr<SessionControl>>> sessions() = 0;
};

class RenderClient {
  public:
    virtual ~RenderClient() = default;
    // The next `frames` frames of the endpoint buffer to write (at most the
    // free part: buffer size minus padding). Real-time safe.
    virtual Result<float*> get_buffer(std::uint32_t frames) = 0;
    // Queues the frames written since `get_buffer` (kBufferSilent: queue
    // silence instead; kBufferEndOfData: nothing follows for now). Real-time
    // safe.
    virtual Status release_buffer(std::uint32_t frames, std::uint32_t flags) = 0;
};

struct CapturePacket {
    const float* data = nullptr;  // null when kBufferSilent is set
    std::uint32_t frames = 0;
    std::uint32_t flags = 0;
};

class CaptureClient {
  public:
    virtual ~CaptureClient() = default;
    // Frames of the next packet; 0 when none is waiting. Real-time safe.
    virtual Result<std::uint32_t> next_packet_size() = 0;
    // The next packet; valid until `release_buffer`. Real-time safe.
    virtual Result<CapturePacket> get_buffer() = 0;
    virtual Status release_buffer(std::uint32_t frames) = 0;
};

// A shared-mode stream on one endpoint. Initialise once, then (for event
// driven streams) set the event, take the render or capture service, start.
// Render streams keep an endpoint buffer of `buffer_size` frames: the caller
// fills its free part; the device drains it once per period and signals the
// event. Capture streams queue what the device delivers in packets.
class AudioClient {
  public:
    virtual ~AudioClient() = default;

    // The endpoint's own format (its rate and channel count).
    virtual Result<WaveFormat> mix_format() = 0;
    // Shared mode. `flags` from kStream*; `buffer_hns` the requested buffer
    // duration in 100 ns. Without kStreamAutoConvertPcm the format must equal
    // the mix format. kStreamLoopback needs a render endpoint.
    virtual Status initialize(std::uint32_t flags, std::int64_t buffer_hns,
                              const WaveFormat& format) = 0;
    virtual Status set_event_handle(std::shared_ptr<StreamEvent> event) = 0;
    // Frames of the endpoint buffer.
    virtual Result<std::uint32_t> buffer_size() = 0;
    // The latency the stream adds beyond its buffer, in 100 ns.
    virtual Result<std::int64_t> stream_latency() = 0;
    // Frames queued in the endpoint buffer (render: written, not yet played;
    // capture: captured, not yet read). Real-time safe.
    virtual Result<std::uint32_t> current_padding() = 0;
    // Render (our own addition): how many times the stream ran dry while its
    // caller had not let it (kBufferEndOfData). Real-time safe.
    virtual std::uint64_t underrun_count() { return 0; }
    virtual Status start() = 0;
    virtual Status stop() = 0;
    // Drops what is queued (stopped streams only).
    virtual Status reset() = 0;
    // The services; they live as long as the client.
    virtual Result<RenderClient*> render_client() = 0;
    virtual Result<CaptureClient*> capture_client() = 0;
};

// A subscription to device changes (`Backend::watch_devices`); dropping it
// ends it, and no call of its function runs after that.
class DeviceWatchToken {
  public:
    virtual ~DeviceWatchToken() = default;
};

// One running process.
struct ProcessEntry {
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0;
    std::string exe_name;  // file name of the executable
};

class Backend {
  public:
    virtual ~Backend() = default;

    // "pulse" or "virtual".
    virtual std::string_view name() const = 0;
    // The clock streams of this backend run on and their users pace by.
    virtual Clock& clock() = 0;
    virtual Result<std::unique_ptr<DeviceEnumerator>> create_enumerator() = 0;
    // A capture client (not yet initialised) that records what the process
    // tree of `pid` plays on every render endpoint (`include_tree`), or what
    // everything else plays (`include_tree` false). Initialise it with
    // kStreamLoopback.
    virtual Result<std::unique_ptr<AudioClient>> activate_process_loopback(std::uint32_t pid,
                                                                           bool include_tree) = 0;
    // The running processes, in process-id order.
    virtual Result<std::vector<ProcessEntry>> snapshot_processes() = 0;
    // Whether the sound server runs: true when it answers, false when there
    // is none or it refuses the connection; an error when that cannot be
    // told (the client cannot start, the server does not get ready in time).
    virtual Result<bool> server_running() { return true; }
    // Calls `changed` after an endpoint was added, removed or changed or a
    // default moved, and when the connection to the sound server was made or
    // lost. It runs on a thread of the backend (or the thread making the
    // change) and must only note the change, say by setting an event, and
    // return. Fails when the backend cannot tell: the caller polls instead.
    virtual Result<std::unique_ptr<DeviceWatchToken>> watch_devices(std::function<void()> changed) {
        (void)changed;
        return base::fail(audio_error(AudioErrc::Failed, "cihaz olayları yok"));
    }
    // The server's modules, devices and recording streams, read only; the
    // virtual backend has no server to read (ServiceNotRunning).
    virtual Result<ServerConfig> server_config() {
        return base::fail(audio_error(AudioErrc::ServiceNotRunning));
    }
};

// The process-wide backend, chosen at the first call: the virtual backend when
// TULMO_AUDIO_BACKEND is "virtual" (devices from the JSON file named by
// TULMO_AUDIO_VIRTUAL_CONFIG, else one speaker and one microphone), else the
// PulseAudio backend. The choice is logged once.
Backend& backend();
// Test hook: replaces the backend for every later `backend()` call (null
// goes back to the environment's choice). Call it while no audio thread runs.
void set_backend(std::shared_ptr<Backend> backend);
// Changes with every `set_backend`: state kept about one backend's devices
// is stale once it moved.
std::uint64_t backend_generation();

}  // namespace tulmo::platform::audio
