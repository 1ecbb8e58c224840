// The PulseAudio backend's enumerator, endpoints, endpoint volume and
// sessions. Each call reads the server afresh (a snapshot of the objects it
// needs), so defaults, plugging and sessions are always current.

#include "platform/audio/pulse_backend.h"

#include <algorithm>

#include "platform/audio/ids.h"
#include "platform/audio/process_table.h"
#include "platform/audio/pulse_link.h"
#include "platform/audio/pulse_stream.h"

namespace tulmo::platform::audio {

namespace {

// connected_locked() in pulse_link.cpp gives its errors this same message. is_no_server() compares
// for equality, so the two texts have to change together; if they part, enum_endpoints() returns
// an error where it now returns an empty list.
constexpr std::string_view kNoServer = "ses sunucusuna bağlanılamadı";

// Endpoint ids are built from this key, so they rest on the server's name for the device and not
// on its index, which changes when the device is unloaded and loaded again. The prefix keeps a
// sink and a source of the same name apart.
std::string device_key(const PulseDevice& d) { return (d.is_sink ? "sink:" : "source:") + d.name; }
std::string device_id(const PulseDevice& d) {
    return make_endpoint_id(d.is_sink ? Flow::Render : Flow::Capture, device_key(d));
}

std::string prop(const PulseDevice& d, const char* key) {
    auto it = d.props.find(key);
    return it == d.props.end() ? std::string() : it->second;
}

bool is_no_server(const Error& e) { return e.message() == kNoServer; }

// Looks the device up by name in a new snapshot of one direction. No cards are asked for, so
// card_name is not filled in the result. A name that is gone gives DeviceInvalidated; a failed
// snapshot passes its own error on.
Result<PulseDevice> find_device(bool is_sink, const std::string& name) {
    auto snap = TULMO_TRY(PulseLink::control().snapshot(is_sink ? kSnapSinks : kSnapSources));
    for (PulseDevice& d : is_sink ? snap.sinks : snap.sources)
        if (d.name == name) return std::move(d);
    return base::fail(audio_error(AudioErrc::DeviceInvalidated, "cihaz artık yok"));
}

void success_cb(pa_context*, int success, void* ud) { *static_cast<int*>(ud) = success; }

// Turns the two ways a request can fail into one Status: wait_op() reports a request that did not
// complete, `ok` one that the server answered with a refusal. `ok` can live on this stack because
// wait_op() returns once the operation has ended or been cancelled, and libpulse then calls no
// callback for it.
Status run_success(const std::function<pa_operation*(pa_context*, int*)>& start) {
    return PulseLink::control().with_context([&](pa_context* ctx) -> Status {
        int ok = 0;
        TULMO_CHECK(PulseLink::control().wait_op(ctx, start(ctx, &ok)));
        if (!ok) return base::fail(PulseLink::pulse_error(ctx, "ses sunucusu isteği reddetti"));
        return {};
    });
}

// ---- endpoint volume ----

class PulseEndpointVolume final : public EndpointVolume {
  public:
    PulseEndpointVolume(bool is_sink, std::string name)
        : m_sink(is_sink), m_name(std::move(name)) {}

    Result<float> master_scalar() override {
        return cvolume_to_slider(TULMO_TRY(find_device(m_sink, m_name)).volume);
    }
    Status set_master_scalar(float level) override {
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused too.
        if (!(level >= 0.0f && level <= 1.0f))
            return base::fail(audio_error(AudioErrc::InvalidArg));
        const PulseDevice d = TULMO_TRY(find_device(m_sink, m_name));
        // The slider moves the loudest channel and the others keep their ratio to it, which is why
        // the present volume is read first. Adding 0.5 rounds to the nearest step: level 0.5 gives
        // 32768.5, cut to 32768 of 65536.
        const pa_cvolume cv =
            cvolume_with_max(d.volume, pa_volume_t(level * float(PA_VOLUME_NORM) + 0.5f));
        return run_success([&](pa_context* ctx, int* ok) {
            return m_sink ? pa_context_set_sink_volume_by_name(ctx, m_name.c_str(), &cv, success_cb,
                                                               ok)
                          : pa_context_set_source_volume_by_name(ctx, m_name.c_str(), &cv,
                                                                 success_cb, ok);
        });
    }
    Result<bool> mute() override { return TULMO_TRY(find_device(m_sink, m_name)).muted; }
    Status set_mute(bool mute) override {
        return run_success([&](pa_context* ctx, int* ok) {
            return m_sink
                       ? pa_context_set_sink_mute_by_name(ctx, m_name.c_str(), mute, success_cb, ok)
                       : pa_context_set_source_mute_by_name(ctx, m_name.c_str(), mute, success_cb,
                                                            ok);
        });
    }

  private:
    bool m_sink;
    std::string m_name;
};

// ---- sessions: the streams of one process on one device ----

struct SessionKey {
    std::uint32_t pid = 0;
    std::string binary;
    std::uint32_t lone_index = PA_INVALID_INDEX;  // a stream without a process stands alone
    bool operator==(const SessionKey&) const = default;
};

// Two streams with pid 700 and the same binary get equal keys and form one session. Two streams
// with pid 0 differ in lone_index and form two.
SessionKey key_of(const PulseStreamInfo& s) {
    SessionKey k;
    k.pid = s.pid;
    k.binary = s.binary;
    if (s.pid == 0) k.lone_index = s.index;
    return k;
}

// Stores no streams, just the device and key that pick them. Calls that depend on the streams ask
// members() again, so streams may come and go during the session's life.
class PulseSession final : public SessionControl {
  public:
    PulseSession(bool is_sink, std::uint32_t device, std::string endpoint_id, SessionKey key,
                 std::string role)
        : m_sink(is_sink),
          m_device(device),
          m_endpoint_id(std::move(endpoint_id)),
          m_key(std::move(key)),
          m_role(std::move(role)) {}

    // One uncorked stream is enough to make the session active. It also expires when its streams
    // are moved to another device, since members() matches the device index.
    Result<SessionState> state() override {
        const auto members = TULMO_TRY(this->members());
        if (members.empty()) return SessionState::Expired;
        for (const auto& m : members)
            if (!m.corked) return SessionState::Active;
        return SessionState::Inactive;
    }
    Result<std::uint32_t> process_id() override { return m_key.pid; }
    Result<std::string> instance_id() override {
        if (m_key.pid == 0 && m_role == "event")
            return make_system_sounds_instance_id(m_endpoint_id);
        std::string id = make_session_instance_id(m_endpoint_id, m_key.binary, m_key.pid);
        // Streams without a process may share a binary name as well, so the stream's index is
        // appended to tell them apart: index 42 adds "%b42".
        if (m_key.lone_index != PA_INVALID_INDEX) id += "%b" + std::to_string(m_key.lone_index);
        return id;
    }
    // The loudest stream stands for the session. Streams without a volume are passed over, and if
    // none has one the result is 0. An ended session is an error here, while state() reports it as
    // a value.
    Result<float> volume() override {
        const auto members = TULMO_TRY(this->members());
        if (members.empty())
            return base::fail(audio_error(AudioErrc::DeviceInvalidated, "oturum sona erdi"));
        float v = 0.0f;
        for (const auto& m : members)
            if (m.has_volume) v = std::max(v, cvolume_to_linear(m.volume));
        return v;
    }
    Status set_volume(float level) override {
        if (!(level >= 0.0f && level <= 1.0f))
            return base::fail(audio_error(AudioErrc::InvalidArg));
        const auto members = TULMO_TRY(this->members());
        if (members.empty())
            return base::fail(audio_error(AudioErrc::DeviceInvalidated, "oturum sona erdi"));
        // The server's volume steps follow a cubic curve, so a linear gain of 0.25 becomes about
        // 63 % of PA_VOLUME_NORM.
        const pa_volume_t target = pa_sw_volume_from_linear(level);
        // One request per stream, and the first failure ends the loop: streams set before it keep
        // the new volume.
        for (const auto& m : members) {
            if (!m.has_volume) continue;
            const pa_cvolume cv = cvolume_with_max(m.volume, target);
            TULMO_CHECK(run_success([&](pa_context* ctx, int* ok) {
                return m_sink
                           ? pa_context_set_sink_input_volume(ctx, m.index, &cv, success_cb, ok)
                           : pa_context_set_source_output_volume(ctx, m.index, &cv, success_cb, ok);
            }));
        }
        return {};
    }

  private:
    Result<std::vector<PulseStreamInfo>> members() {
        auto snap =
            TULMO_TRY(PulseLink::control().snapshot(m_sink ? kSnapSinkInputs : kSnapSourceOutputs));
        std::vector<PulseStreamInfo> out;
        // The device is compared as well as the key, since one process can play on several devices
        // and has a session on each.
        for (auto& s : m_sink ? snap.sink_inputs : snap.source_outputs)
            if (s.device == m_device && key_of(s) == m_key) out.push_back(std::move(s));
        return out;
    }

    bool m_sink;
    std::uint32_t m_device;
    std::string m_endpoint_id;
    SessionKey m_key;
    std::string m_role;
};

class PulseSessionManager final : public SessionManager {
  public:
    PulseSessionManager(bool is_sink, std::uint32_t device, std::string endpoint_id)
        : m_sink(is_sink), m_device(device), m_endpoint_id(std::move(endpoint_id)) {}

    // Makes one session for each distinct key on this device. The snapshot is sorted by index, so
    // the role a session keeps is that of its lowest-numbered stream.
    Result<std::vector<std::unique_ptr<SessionControl>>> sessions() override {
        auto snap =
            TULMO_TRY(PulseLink::control().snapshot(m_sink ? kSnapSinkInputs : kSnapSourceOutputs));
        std::vector<SessionKey> seen;
        std::vector<std::unique_ptr<SessionControl>> out;
        for (const auto& s : m_sink ? snap.sink_inputs : snap.source_outputs) {
            if (s.device != m_device) continue;
            SessionKey k = key_of(s);
            if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
            // `k` is copied into `seen` before it is moved into the session; in the other order an
            // emptied key would be recorded and the next stream of the process would not match it.
            seen.push_back(k);
            out.push_back(std::make_unique<PulseSession>(m_sink, m_device, m_endpoint_id,
                                                         std::move(k), s.role));
        }
        return out;
    }

  private:
    bool m_sink;
    std::uint32_t m_device;
    std::string m_endpoint_id;
};

// ---- endpoints ----

class PulseEndpoint final : public Endpoint {
  public:
    // m_d is declared before m_id and so initialised first. The id is computed from the member
    // because `d` has already been moved from.
    explicit PulseEndpoint(PulseDevice d) : m_d(std::move(d)), m_id(device_id(m_d)) {}

    Flow flow() const override { return m_d.is_sink ? Flow::Render : Flow::Capture; }
    Result<std::string> id() override { return m_id; }
    Result<std::uint32_t> state() override {
        // A device the server no longer lists (or a server that is gone) is
        // not present.
        auto d = find_device(m_d.is_sink, m_d.name);
        if (!d) return kStateNotPresent;
        return d->unplugged ? kStateUnplugged : kStateActive;
    }
    Result<std::string> friendly_name() override {
        if (m_d.description.empty())
            return base::fail(audio_error(AudioErrc::NotFound, "PKEY_Device_FriendlyName"));
        return m_d.description;
    }
    Result<std::string> enumerator_name() override {
        const std::string bus = prop(m_d, PA_PROP_DEVICE_BUS);
        const std::string api = prop(m_d, PA_PROP_DEVICE_API);
        // Tested before the other buses and by either property, so a device that reports only its
        // API still counts as Bluetooth.
        if (bus == "bluetooth" || api == "bluez" || api == "bluez5") {
            // Hands-free (HFP/HSP) endpoints of a headset hang on their own
            // enumerator, the rest of Bluetooth audio on the general one.
            const std::string profile = prop(m_d, "bluetooth.protocol") +
                                        prop(m_d, "api.bluez5.profile") +
                                        prop(m_d, PA_PROP_DEVICE_PROFILE_NAME);
            // For example "headset-head-unit" gives "BTHHFENUM" and "a2dp-sink" gives "BTHENUM".
            // Properties that are absent add nothing to the joined text.
            const bool hf = profile.find("headset") != std::string::npos ||
                            profile.find("hfp") != std::string::npos ||
                            profile.find("hsp") != std::string::npos;
            return std::string(hf ? "BTHHFENUM" : "BTHENUM");
        }
        if (bus == "usb") return std::string("USB");
        if (bus == "pci") return std::string("HDAUDIO");
        if (!bus.empty()) {
            std::string up = bus;
            for (char& c : up)
                if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            return up;
        }
        return base::fail(audio_error(AudioErrc::NotFound, "PKEY_Device_EnumeratorName"));
    }
    Result<std::string> container_id() override {
        // Endpoints of one card (a headset's speaker and microphone) are one
        // physical device.
        if (m_d.card == PA_INVALID_INDEX || m_d.card_name.empty())
            return base::fail(audio_error(AudioErrc::NotFound, "PKEY_Device_ContainerId"));
        // Built from the card's name, as its index does not outlast a reload. The name is there
        // only if the snapshot asked for kSnapCards, so the enumerator's snapshots include that
        // bit.
        return guid_from_key("card:" + m_d.card_name);
    }
    Result<std::unique_ptr<AudioClient>> activate_audio_client() override {
        TULMO_CHECK(active());
        return make_pulse_stream(m_d);
    }
    Result<std::unique_ptr<EndpointVolume>> activate_endpoint_volume() override {
        TULMO_CHECK(active());
        return std::unique_ptr<EndpointVolume>(
            std::make_unique<PulseEndpointVolume>(m_d.is_sink, m_d.name));
    }
    Result<std::unique_ptr<SessionManager>> activate_session_manager() override {
        TULMO_CHECK(active());
        return std::unique_ptr<SessionManager>(
            std::make_unique<PulseSessionManager>(m_d.is_sink, m_d.index, m_id));
    }

  private:
    // Runs before each activation: refuses a device that is gone or unplugged, and renews the
    // index by which the session manager later picks its streams.
    Status active() {
        auto d = TULMO_TRY(find_device(m_d.is_sink, m_d.name));
        if (d.unplugged)
            return base::fail(audio_error(AudioErrc::DeviceInvalidated, "cihaz takılı değil"));
        // Just the index is taken over. find_device() reads no cards, so replacing m_d as a whole
        // would lose card_name and make container_id() fail.
        m_d.index = d.index;  // the same name may have come back with a new index
        return {};
    }

    PulseDevice m_d;
    std::string m_id;
};

const std::vector<PulseDevice>& listed(const PulseSnapshot& s, Flow flow) {
    return flow == Flow::Render ? s.sinks : s.sources;
}

class PulseEnumerator final : public DeviceEnumerator {
  public:
    Result<std::vector<EndpointPtr>> enum_endpoints(Flow flow, std::uint32_t mask) override {
        auto snap = PulseLink::control().snapshot(
            (flow == Flow::Render ? kSnapSinks : kSnapSources) | kSnapCards);
        if (!snap) {
            // A missing server counts as a machine without devices. A connection attempt that
            // timed out carries the same message and is treated alike; other failures go to the
            // caller.
            if (is_no_server(snap.error())) return std::vector<EndpointPtr>{};
            return base::fail(snap.error());
        }
        std::vector<EndpointPtr> out;
        for (const PulseDevice& d : listed(*snap, flow)) {
            // Monitors are loopback of their sink, not microphones.
            if (!d.is_sink && d.monitor_of != PA_INVALID_INDEX) continue;
            const std::uint32_t state = d.unplugged ? kStateUnplugged : kStateActive;
            // With a mask of kStateActive alone, unplugged devices are dropped. kStateNotPresent
            // does not arise here, as a device the server does not list has no entry.
            if (state & mask) out.push_back(std::make_shared<PulseEndpoint>(d));
        }
        return out;
    }
    // The server keeps one default per direction, so the role makes no difference.
    Result<EndpointPtr> default_endpoint(Flow flow, Role) override {
        auto snap = TULMO_TRY(PulseLink::control().snapshot(
            kSnapServer | (flow == Flow::Render ? kSnapSinks : kSnapSources) | kSnapCards));
        const std::string& name = flow == Flow::Render ? snap.default_sink : snap.default_source;
        // The empty name is ruled out because a device reported without a name is stored with an
        // empty one and would match an unset default. A monitor as default source is refused, in
        // line with enum_endpoints().
        for (const PulseDevice& d : listed(snap, flow))
            if (d.name == name && !name.empty() && (d.is_sink || d.monitor_of == PA_INVALID_INDEX))
                return EndpointPtr(std::make_shared<PulseEndpoint>(d));
        return base::fail(audio_error(AudioErrc::NotFound));
    }
    // The id is not taken apart: each device's id is computed anew and compared. Monitor sources
    // are found here too, although enum_endpoints() leaves them out.
    Result<EndpointPtr> get_device(std::string_view id) override {
        auto snap =
            TULMO_TRY(PulseLink::control().snapshot(kSnapSinks | kSnapSources | kSnapCards));
        for (const auto* list : {&snap.sinks, &snap.sources})
            for (const PulseDevice& d : *list)
                if (device_id(d) == id) return EndpointPtr(std::make_shared<PulseEndpoint>(d));
        return base::fail(audio_error(AudioErrc::NotFound));
    }
};

// The token stands for one registration. remove_listener() takes the lock that is held while
// listeners are called, so once the destructor is through, the callback is neither running nor
// called again. For the same reason the token must not be destroyed from inside the callback.
class PulseDeviceWatch final : public DeviceWatchToken {
  public:
    explicit PulseDeviceWatch(std::uint64_t key) : m_key(key) {}
    ~PulseDeviceWatch() override { PulseLink::control().remove_listener(m_key); }

  private:
    std::uint64_t m_key;
};

class PulseBackend final : public Backend {
  public:
    std::string_view name() const override { return "pulse"; }
    Clock& clock() override { return real_clock(); }
    Result<std::unique_ptr<DeviceEnumerator>> create_enumerator() override {
        return std::unique_ptr<DeviceEnumerator>(std::make_unique<PulseEnumerator>());
    }
    Result<std::unique_ptr<AudioClient>> activate_process_loopback(std::uint32_t pid,
                                                                   bool include_tree) override {
        return make_pulse_process_loopback(pid, include_tree);
    }
    Result<std::vector<ProcessEntry>> snapshot_processes() override { return read_process_table(); }
    Result<bool> server_running() override { return PulseLink::control().server_running(); }
    Result<ServerConfig> server_config() override { return read_pulse_server_config(); }
    // Registering opens no connection: news starts with the first call that connects. `changed`
    // may run on the link's loop thread, where libpulse does not allow waiting, so it should pass
    // the news on and read the devices elsewhere.
    Result<std::unique_ptr<DeviceWatchToken>> watch_devices(
        std::function<void()> changed) override {
        return std::unique_ptr<DeviceWatchToken>(std::make_unique<PulseDeviceWatch>(
            PulseLink::control().add_listener(std::move(changed))));
    }
};

}  // namespace

std::shared_ptr<Backend> make_pulse_backend() { return std::make_shared<PulseBackend>(); }

}  // namespace tulmo::platform::audio
