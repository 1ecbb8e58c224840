#pragma once

// The virtual audio backend: devices, sessions and processes that a test (or
// a JSON file) describes, streams that a device engine drains and fills once
// per 10 ms period, rendered output that tests read back, capture data that
// tests push, unplugging and re-plugging, default changes, and a fault that
// can be injected into any call.
//
// It runs either on a `VirtualClock` that the test advances (the engine
// ticks inside `advance_ms`), or in real time on its own engine thread
// "tulmo-audio-virtual" (the mode the environment variable selects, for a
// whole program under test).
//
// It is never chosen silently: only TULMO_AUDIO_BACKEND=virtual or a test's
// `set_backend` puts it in place.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/backend.h"

namespace tulmo::platform::audio {

struct VirtualDevice {
    std::string id;  // empty: made from the name
    Flow flow = Flow::Render;
    std::optional<std::string> name;        // none: the property cannot be read
    std::optional<std::string> enumerator;  // none: cannot be read
    std::optional<std::string> container;   // none: cannot be read
    std::uint32_t state = kStateActive;
    WaveFormat mix{48000, 2};
    float volume = 1.0f;
    bool muted = false;
    std::int64_t latency_hns = 10 * kHnsPerMs;
    // A capture device with nothing pushed delivers silence (as a real
    // microphone does) unless this is false.
    bool silence_when_idle = true;
};

struct VirtualSession {
    std::string device_id;
    std::uint32_t pid = 0;
    std::string exe_path;                    // "Discord.exe" or a full path
    std::optional<std::string> instance_id;  // overrides the one made from device, path and pid
    SessionState state = SessionState::Active;
    float volume = 1.0f;
    // A render session plays a sine of this frequency (0: nothing) while it
    // is active, scaled by its volume.
    float tone_hz = 0.0f;
    float amplitude = 0.25f;
};

class VirtualWorld;

class VirtualAudio final : public Backend {
  public:
    enum class Mode { VirtualClock, RealTime };

    // An empty world (no devices).
    static std::shared_ptr<VirtualAudio> create(Mode mode);
    // The world a JSON description gives (see virtual_config.cpp for its
    // members); an error names what is wrong with it.
    static Result<std::shared_ptr<VirtualAudio>> from_json(std::string_view text, Mode mode);
    // The world of the environment: TULMO_AUDIO_VIRTUAL_CONFIG's file, else
    // one speaker and one microphone. Real time.
    static Result<std::shared_ptr<VirtualAudio>> from_environment();
    ~VirtualAudio() override;

    // Backend
    std::string_view name() const override { return "virtual"; }
    Clock& clock() override;
    Result<std::unique_ptr<DeviceEnumerator>> create_enumerator() override;
    Result<std::unique_ptr<AudioClient>> activate_process_loopback(std::uint32_t pid,
                                                                   bool include_tree) override;
    Result<std::vector<ProcessEntry>> snapshot_processes() override;
    // The server flag (up unless set down); the fault "server_running" makes
    // the query fail.
    Result<bool> server_running() override;
    void set_server_running(bool up);
    // Told of every device and session change the world's setters make (on
    // the caller's thread).
    Result<std::unique_ptr<DeviceWatchToken>> watch_devices(std::function<void()> changed) override;

    // The virtual clock (VirtualClock mode), else null.
    VirtualClock* virtual_clock();

    // ---- devices ----
    // Adds a device and answers its id. The first active device of a
    // direction becomes its default for both roles unless one is set.
    std::string add_device(VirtualDevice device);
    // Removes a device: its streams fail from then on.
    void remove_device(const std::string& id);
    // Unplug (kStateUnplugged), disable, re-plug (kStateActive): streams of a
    // device that leaves the active state fail from then on.
    void set_state(const std::string& id, std::uint32_t state);
    void set_default(Flow flow, Role role, std::optional<std::string> id);
    void set_default(Flow flow, std::optional<std::string> id);
    void set_name(const std::string& id, std::optional<std::string> name);
    void set_latency(const std::string& id, std::int64_t latency_hns);
    float volume(const std::string& id) const;
    bool muted(const std::string& id) const;
    void set_volume(const std::string& id, float volume, bool muted);

    // Everything the device has played so far (its format), and forgets it.
    // Kept for at most the last two minutes.
    std::vector<float> take_rendered(const std::string& id);
    std::uint64_t rendered_frames(const std::string& id) const;
    // Frames the device played while a running stream had nothing queued.
    std::uint64_t underrun_frames(const std::string& id) const;
    // Queues samples (device format) that the device delivers to its
    // capture streams, one period at a time.
    void push_capture(const std::string& id, std::span<const float> samples);
    // A device's own format; none for an unknown id.
    std::optional<WaveFormat> device_format(const std::string& id) const;
    // Streams started on a device and not stopped.
    int running_streams(const std::string& id) const;

    // ---- sessions and processes ----
    // Adds a session and answers its key.
    int add_session(VirtualSession session);
    void set_session_state(int key, SessionState state);
    void remove_session(int key);
    float session_volume(int key) const;
    void set_session_volume(int key, float volume);
    // The session of this process's own streams on a device, when one exists.
    std::optional<int> own_session(const std::string& device_id) const;
    void add_process(ProcessEntry process);
    void remove_process(std::uint32_t pid);

    // ---- faults ----
    // The next `count` calls (every call when negative) of `op` fail, on
    // `device_id`'s objects only when given. The error is
    // kInjectedFaultText, or `text` when given. Operation names: the method
    // names of the interfaces (enum_endpoints, default_endpoint, get_device,
    // id, state, friendly_name, enumerator_name, container_id,
    // activate_audio_client, activate_endpoint_volume,
    // activate_session_manager, mix_format, initialize, set_event_handle,
    // buffer_size, stream_latency, current_padding, start, stop, reset,
    // render_client, capture_client, get_buffer, release_buffer,
    // next_packet_size, master_scalar, set_master_scalar, mute, set_mute,
    // sessions, session_state, process_id, instance_id, session_volume,
    // set_session_volume) and create_enumerator, process_loopback,
    // snapshot_processes, server_running.
    void inject_fault(std::string op, std::optional<std::string> device_id = std::nullopt,
                      int count = -1, std::optional<std::string> text = std::nullopt);
    void clear_faults();

    // The world behind the objects (for the backend's own classes).
    const std::shared_ptr<VirtualWorld>& world() const { return m_world; }

  private:
    explicit VirtualAudio(Mode mode);
    std::shared_ptr<VirtualWorld> m_world;
};

}  // namespace tulmo::platform::audio
