// The virtual backend's objects (enumerator, endpoints, volume, sessions)
// and its test controls.

#include "platform/audio/virtual_backend.h"

#include <algorithm>

#include "platform/audio/ids.h"
#include "platform/audio/virtual_world.h"

namespace tulmo::platform::audio {

namespace {

using WorldPtr = std::shared_ptr<VirtualWorld>;

// The key becomes the error's cause, so a caller can tell which property was unreadable: a device
// without a name fails as NotFound with the cause PKEY_Device_FriendlyName.
Error property_missing(std::string_view key) {
    return audio_error(AudioErrc::NotFound, std::string(key));
}

// Keeps the device's id, not its record, and looks the record up in each call. An object that
// outlives its device's active state therefore answers DeviceInvalidated, and works again once the
// device is active again.
class VirtualEndpointVolume final : public EndpointVolume {
  public:
    VirtualEndpointVolume(WorldPtr w, std::string id)
        : m_world(std::move(w)), m_id(std::move(id)) {}

    Result<float> master_scalar() override {
        TULMO_CHECK(m_world->fault("master_scalar", m_id));
        std::lock_guard lock(m_world->mutex);
        // Run for its check alone: it returns the error when the device is gone or not active. The
        // lock stays held, so the lookup below sees the same record.
        TULMO_TRY(device());
        return m_world->find(m_id)->d.volume;
    }
    Status set_master_scalar(float level) override {
        TULMO_CHECK(m_world->fault("set_master_scalar", m_id));
        // Negated so that NaN is refused too: both comparisons are false for NaN, so the negation
        // is true and the call answers InvalidArg. The bounds 0.0 and 1.0 pass.
        if (!(level >= 0.0f && level <= 1.0f))
            return base::fail(audio_error(AudioErrc::InvalidArg));
        std::lock_guard lock(m_world->mutex);
        TULMO_TRY(device())->d.volume = level;
        return {};
    }
    Result<bool> mute() override {
        TULMO_CHECK(m_world->fault("mute", m_id));
        std::lock_guard lock(m_world->mutex);
        return TULMO_TRY(device())->d.muted;
    }
    Status set_mute(bool mute) override {
        TULMO_CHECK(m_world->fault("set_mute", m_id));
        std::lock_guard lock(m_world->mutex);
        TULMO_TRY(device())->d.muted = mute;
        return {};
    }

  private:
    // The caller must hold the world's mutex and must not keep the pointer after releasing it,
    // since other threads change the record under that lock.
    Result<VirtualDeviceRec*> device() {
        VirtualDeviceRec* d = m_world->find(m_id);
        if (!d || d->d.state != kStateActive)
            return base::fail(audio_error(AudioErrc::DeviceInvalidated));
        return d;
    }
    WorldPtr m_world;
    std::string m_id;
};

// Refers to its session by key, so no pointer into the world's list is kept between calls. The
// device id serves only to match injected faults to a device.
class VirtualSessionControl final : public SessionControl {
  public:
    VirtualSessionControl(WorldPtr w, int key, std::string device)
        : m_world(std::move(w)), m_key(key), m_device(std::move(device)) {}

    Result<SessionState> state() override {
        TULMO_CHECK(m_world->fault("session_state", m_device));
        std::lock_guard lock(m_world->mutex);
        VirtualSessionRec* s = m_world->find_session(m_key);
        // A session that cannot be found is a normal answer here, Expired, while the other calls
        // of this class fail with DeviceInvalidated.
        return s ? s->s.state : SessionState::Expired;
    }
    Result<std::uint32_t> process_id() override {
        TULMO_CHECK(m_world->fault("process_id", m_device));
        std::lock_guard lock(m_world->mutex);
        return TULMO_TRY(session())->s.pid;
    }
    Result<std::string> instance_id() override {
        TULMO_CHECK(m_world->fault("instance_id", m_device));
        std::lock_guard lock(m_world->mutex);
        VirtualSessionRec* s = TULMO_TRY(session());
        if (s->s.instance_id) return *s->s.instance_id;
        return make_session_instance_id(s->s.device_id, s->s.exe_path, s->s.pid);
    }
    Result<float> volume() override {
        TULMO_CHECK(m_world->fault("session_volume", m_device));
        std::lock_guard lock(m_world->mutex);
        return TULMO_TRY(session())->s.volume;
    }
    Status set_volume(float level) override {
        TULMO_CHECK(m_world->fault("set_session_volume", m_device));
        if (!(level >= 0.0f && level <= 1.0f))
            return base::fail(audio_error(AudioErrc::InvalidArg));
        std::lock_guard lock(m_world->mutex);
        TULMO_TRY(session())->s.volume = level;
        return {};
    }

  private:
    // Needs the world's mutex held, as the volume object's device() does. The session's state is
    // not tested, so an inactive session still answers its pid and volume.
    Result<VirtualSessionRec*> session() {
        VirtualSessionRec* s = m_world->find_session(m_key);
        if (!s) return base::fail(audio_error(AudioErrc::DeviceInvalidated, "oturum sona erdi"));
        return s;
    }
    WorldPtr m_world;
    int m_key;
    std::string m_device;
};

class VirtualSessionManager final : public SessionManager {
  public:
    VirtualSessionManager(WorldPtr w, std::string id)
        : m_world(std::move(w)), m_id(std::move(id)) {}

    // The result is a snapshot: sessions added later are missing from it. Inactive and expired
    // sessions are listed too, because only removal and the device id are tested.
    Result<std::vector<std::unique_ptr<SessionControl>>> sessions() override {
        TULMO_CHECK(m_world->fault("sessions", m_id));
        std::lock_guard lock(m_world->mutex);
        std::vector<std::unique_ptr<SessionControl>> out;
        for (const auto& s : m_world->sessions)
            if (!s.removed && s.s.device_id == m_id)
                out.push_back(std::make_unique<VirtualSessionControl>(m_world, s.key, m_id));
        return out;
    }

  private:
    WorldPtr m_world;
    std::string m_id;
};

// A light handle of world, id and direction. It shares ownership of the world, so it can outlive
// the VirtualAudio it came from. Two lookups of one device give two handles, so compare ids, not
// pointers.
class VirtualEndpoint final : public Endpoint {
  public:
    VirtualEndpoint(WorldPtr w, std::string id, Flow flow)
        : m_world(std::move(w)), m_id(std::move(id)), m_flow(flow) {}

    Flow flow() const override { return m_flow; }
    Result<std::string> id() override {
        TULMO_CHECK(m_world->fault("id", m_id));
        return m_id;
    }
    Result<std::uint32_t> state() override {
        TULMO_CHECK(m_world->fault("state", m_id));
        std::lock_guard lock(m_world->mutex);
        VirtualDeviceRec* d = m_world->find(m_id);
        // A device that cannot be found gives a state rather than an error, so a caller with an
        // old handle still gets a value to compare.
        return d ? d->d.state : kStateNotPresent;
    }
    Result<std::string> friendly_name() override {
        return property("friendly_name", "PKEY_Device_FriendlyName", &VirtualDevice::name);
    }
    Result<std::string> enumerator_name() override {
        return property("enumerator_name", "PKEY_Device_EnumeratorName",
                        &VirtualDevice::enumerator);
    }
    Result<std::string> container_id() override {
        return property("container_id", "PKEY_Device_ContainerId", &VirtualDevice::container);
    }
    // The fault check comes before the state check, so an injected fault shows even on an
    // unplugged device. The client receives the world and the id, not this endpoint, which may be
    // dropped while the client lives.
    Result<std::unique_ptr<AudioClient>> activate_audio_client() override {
        TULMO_CHECK(m_world->fault("activate_audio_client", m_id));
        TULMO_CHECK(active());
        return std::unique_ptr<AudioClient>(std::make_unique<VirtualStream>(m_world, m_id, m_flow));
    }
    Result<std::unique_ptr<EndpointVolume>> activate_endpoint_volume() override {
        TULMO_CHECK(m_world->fault("activate_endpoint_volume", m_id));
        TULMO_CHECK(active());
        return std::unique_ptr<EndpointVolume>(
            std::make_unique<VirtualEndpointVolume>(m_world, m_id));
    }
    Result<std::unique_ptr<SessionManager>> activate_session_manager() override {
        TULMO_CHECK(m_world->fault("activate_session_manager", m_id));
        TULMO_CHECK(active());
        return std::unique_ptr<SessionManager>(
            std::make_unique<VirtualSessionManager>(m_world, m_id));
    }

  private:
    // Takes the lock itself, unlike the volume object's device(). The answer holds only for the
    // moment of the check, as the device can be unplugged before the new object is used.
    Status active() {
        std::lock_guard lock(m_world->mutex);
        VirtualDeviceRec* d = m_world->find(m_id);
        if (!d || d->d.state != kStateActive)
            return base::fail(audio_error(AudioErrc::DeviceInvalidated));
        return {};
    }
    // Shared body of the three property getters; field selects which optional member of the found
    // record is read. The state is not tested, so an unplugged device still gives its name. An
    // unknown device fails as DeviceInvalidated, an absent value as NotFound.
    Result<std::string> property(std::string_view op, std::string_view key,
                                 std::optional<std::string> VirtualDevice::*field) {
        TULMO_CHECK(m_world->fault(op, m_id));
        std::lock_guard lock(m_world->mutex);
        VirtualDeviceRec* d = m_world->find(m_id);
        if (!d) return base::fail(audio_error(AudioErrc::DeviceInvalidated));
        const auto& v = d->d.*field;
        if (!v) return base::fail(property_missing(key));
        return *v;
    }

    WorldPtr m_world;
    std::string m_id;
    Flow m_flow;
};

class VirtualEnumerator final : public DeviceEnumerator {
  public:
    explicit VirtualEnumerator(WorldPtr w) : m_world(std::move(w)) {}

    Result<std::vector<EndpointPtr>> enum_endpoints(Flow flow, std::uint32_t mask) override {
        TULMO_CHECK(m_world->fault("enum_endpoints"));
        std::lock_guard lock(m_world->mutex);
        std::vector<EndpointPtr> out;
        // States are single bits, so one common bit is enough. With the mask 0x9 (active or
        // unplugged), an unplugged device gives 0x8 & 0x9 = 0x8 and is listed, while a disabled
        // one gives 0x2 & 0x9 = 0 and is not. A mask of 0 lists nothing.
        for (const auto& d : m_world->devices)
            if (!d->removed && d->d.flow == flow && (d->d.state & mask))
                out.push_back(std::make_shared<VirtualEndpoint>(m_world, d->d.id, flow));
        return out;
    }
    Result<EndpointPtr> default_endpoint(Flow flow, Role role) override {
        TULMO_CHECK(m_world->fault("default_endpoint"));
        std::lock_guard lock(m_world->mutex);
        // An empty id means that there is no default. The endpoint is bound to the id found now,
        // so it does not follow a later change of the default.
        const std::string id = m_world->default_id(flow, role);
        if (id.empty()) return base::fail(audio_error(AudioErrc::NotFound));
        return std::make_shared<VirtualEndpoint>(m_world, id, flow);
    }
    Result<EndpointPtr> get_device(std::string_view id) override {
        TULMO_CHECK(m_world->fault("get_device", id));
        std::lock_guard lock(m_world->mutex);
        VirtualDeviceRec* d = m_world->find(id);
        if (!d) return base::fail(audio_error(AudioErrc::NotFound));
        // The direction comes from the record, as the caller gives only an id. The state is not
        // tested: an unplugged device can be opened and asked for its state, while activating
        // anything on it fails.
        return std::make_shared<VirtualEndpoint>(m_world, d->d.id, d->d.flow);
    }

  private:
    WorldPtr m_world;
};

}  // namespace

VirtualAudio::VirtualAudio(Mode mode) : m_world(std::make_shared<VirtualWorld>(mode)) {}

std::shared_ptr<VirtualAudio> VirtualAudio::create(Mode mode) {
    // The constructor is private, which rules out make_shared. The engine thread starts only once
    // the object is owned, and the destructor stops it.
    std::shared_ptr<VirtualAudio> a(new VirtualAudio(mode));
    a->m_world->start_engine_thread();
    return a;
}

VirtualAudio::~VirtualAudio() { m_world->stop_engine_thread(); }

namespace {

// Tells the device listeners of a change once the world's lock is released
// (declared before the lock, so destroyed after it).
struct NotifyOnExit {
    // A plain reference is enough, since the VirtualAudio method that declares this object holds
    // the world for the whole call. Listeners are told even when the id was unknown and nothing
    // changed.
    VirtualWorld& world;
    ~NotifyOnExit() { world.notify_devices(); }
};

// Ties a listener's registration to the token's life. Sharing the world keeps the listener table
// alive for the destructor even when the backend object is gone first.
class VirtualDeviceWatch final : public DeviceWatchToken {
  public:
    VirtualDeviceWatch(std::shared_ptr<VirtualWorld> world, std::uint64_t key)
        : m_world(std::move(world)), m_key(key) {}
    ~VirtualDeviceWatch() override { m_world->remove_listener(m_key); }

  private:
    std::shared_ptr<VirtualWorld> m_world;
    std::uint64_t m_key;
};

}  // namespace

std::uint64_t VirtualWorld::add_listener(std::function<void()> fn) {
    std::lock_guard lock(m_listeners_lock);
    const std::uint64_t key = m_next_listener++;
    m_listeners.emplace(key, std::move(fn));
    return key;
}

// Takes the lock that notify_devices holds while it calls the listeners. A removal from another
// thread thus waits for a running round, and the callback is not called after this returns.
void VirtualWorld::remove_listener(std::uint64_t key) {
    std::lock_guard lock(m_listeners_lock);
    m_listeners.erase(key);
}

void VirtualWorld::notify_devices() {
    std::lock_guard lock(m_listeners_lock);
    // Runs the callbacks on the thread that made the change, with the listener lock held. A
    // callback must not add or drop a watch, because both take this same lock.
    for (auto& [key, fn] : m_listeners) fn();
}

Result<std::unique_ptr<DeviceWatchToken>> VirtualAudio::watch_devices(
    std::function<void()> changed) {
    return std::unique_ptr<DeviceWatchToken>(
        std::make_unique<VirtualDeviceWatch>(m_world, m_world->add_listener(std::move(changed))));
}

Clock& VirtualAudio::clock() { return *m_world->clock; }

VirtualClock* VirtualAudio::virtual_clock() { return m_world->vclock.get(); }

Result<std::unique_ptr<DeviceEnumerator>> VirtualAudio::create_enumerator() {
    TULMO_CHECK(m_world->fault("create_enumerator"));
    return std::unique_ptr<DeviceEnumerator>(std::make_unique<VirtualEnumerator>(m_world));
}

// The pid is not looked up here, so a process that is absent from the process list still gets a
// client.
Result<std::unique_ptr<AudioClient>> VirtualAudio::activate_process_loopback(std::uint32_t pid,
                                                                             bool include_tree) {
    TULMO_CHECK(m_world->fault("process_loopback"));
    return std::unique_ptr<AudioClient>(
        std::make_unique<VirtualStream>(m_world, pid, include_tree));
}

Result<bool> VirtualAudio::server_running() {
    TULMO_CHECK(m_world->fault("server_running"));
    std::lock_guard lock(m_world->mutex);
    return m_world->server_up;
}

void VirtualAudio::set_server_running(bool up) {
    std::lock_guard lock(m_world->mutex);
    m_world->server_up = up;
}

Result<std::vector<ProcessEntry>> VirtualAudio::snapshot_processes() {
    TULMO_CHECK(m_world->fault("snapshot_processes"));
    std::lock_guard lock(m_world->mutex);
    // Sorts a copy, so the world's own list keeps its insertion order. The sort is stable: entries
    // that share a pid stay in the order they were added.
    auto out = m_world->processes;
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return out;
}

// ---- devices ----

std::string VirtualAudio::add_device(VirtualDevice device) {
    NotifyOnExit notify{*m_world};
    std::lock_guard lock(m_world->mutex);
    // The device count makes ids of equally named devices differ: a second "Mic" added to a world
    // with one device is built from "Mic#1". Removed devices still count, because remove_device
    // keeps their records.
    if (device.id.empty())
        device.id = make_endpoint_id(device.flow, device.name.value_or("device") + "#" +
                                                      std::to_string(m_world->devices.size()));
    auto rec = std::make_unique<VirtualDeviceRec>();
    rec->d = std::move(device);
    // These values are copied now because rec is empty once it has been moved into the list.
    const std::string id = rec->d.id;
    const Flow flow = rec->d.flow;
    const bool active = rec->d.state == kStateActive;
    m_world->devices.push_back(std::move(rec));
    // Fills only the roles that have no default yet. If the first speaker is added unplugged and
    // the second active, the second becomes the default, and plugging in the first later does not
    // change that.
    for (Role role : {Role::Console, Role::Communications})
        if (active && !m_world->defaults.count({flow, role})) m_world->defaults[{flow, role}] = id;
    return id;
}

void VirtualAudio::remove_device(const std::string& id) {
    NotifyOnExit notify{*m_world};
    std::lock_guard lock(m_world->mutex);
    if (VirtualDeviceRec* d = m_world->find(id)) {
        // Marks the record instead of erasing it, so the list never shrinks here and the numbers
        // in generated ids are not used twice. The table of defaults is left as it is.
        d->removed = true;
        m_world->invalidate_streams(id, "cihaz kaldırıldı");
    }
}

void VirtualAudio::set_state(const std::string& id, std::uint32_t state) {
    NotifyOnExit notify{*m_world};
    std::lock_guard lock(m_world->mutex);
    if (VirtualDeviceRec* d = m_world->find(id)) {
        // The new state is stored before the streams are invalidated, both under one lock. Going
        // back to active revives no stream here, so callers need a new audio client after a
        // re-plug.
        d->d.state = state;
        if (state != kStateActive) m_world->invalidate_streams(id, "cihaz çıkarıldı");
    }
}

void VirtualAudio::set_default(Flow flow, Role role, std::optional<std::string> id) {
    NotifyOnExit notify{*m_world};
    std::lock_guard lock(m_world->mutex);
    // An empty optional erases the entry, which leaves the role open for the next active device
    // that add_device gets. The id is stored without a lookup.
    if (id)
        m_world->defaults[{flow, role}] = *id;
    else
        m_world->defaults.erase({flow, role});
}

// Makes two separate changes, so listeners are told twice, and in the first round only the console
// role has the new default.
void VirtualAudio::set_default(Flow flow, std::optional<std::string> id) {
    set_default(flow, Role::Console, id);
    set_default(flow, Role::Communications, id);
}

void VirtualAudio::set_name(const std::string& id, std::optional<std::string> name) {
    NotifyOnExit notify{*m_world};
    std::lock_guard lock(m_world->mutex);
    if (VirtualDeviceRec* d = m_world->find(id)) d->d.name = std::move(name);
}

void VirtualAudio::set_latency(const std::string& id, std::int64_t latency_hns) {
    std::lock_guard lock(m_world->mutex);
    if (VirtualDeviceRec* d = m_world->find(id)) d->d.latency_hns = latency_hns;
}

float VirtualAudio::volume(const std::string& id) const {
    std::lock_guard lock(m_world->mutex);
    VirtualDeviceRec* d = m_world->find(id);
    // An unknown id reads as 0.0, the same as a device turned fully down.
    return d ? d->d.volume : 0.0f;
}

bool VirtualAudio::muted(const std::string& id) const {
    std::lock_guard lock(m_world->mutex);
    VirtualDeviceRec* d = m_world->find(id);
    return d && d->d.muted;
}

// Level and mute change under one lock and with one notification, so no reader sees the new level
// with the old mute flag.
void VirtualAudio::set_volume(const std::string& id, float volume, bool muted) {
    NotifyOnExit notify{*m_world};
    std::lock_guard lock(m_world->mutex);
    if (VirtualDeviceRec* d = m_world->find(id)) {
        d->d.volume = volume;
        d->d.muted = muted;
    }
}

std::vector<float> VirtualAudio::take_rendered(const std::string& id) {
    std::lock_guard lock(m_world->mutex);
    VirtualDeviceRec* d = m_world->find(id);
    if (!d) return {};
    // Hands the samples over and leaves an empty buffer in one step under the lock, so none is
    // returned twice. The rendered_frames counter is not reset.
    return std::exchange(d->rendered, {});
}

std::uint64_t VirtualAudio::rendered_frames(const std::string& id) const {
    std::lock_guard lock(m_world->mutex);
    VirtualDeviceRec* d = m_world->find(id);
    return d ? d->rendered_frames : 0;
}

std::uint64_t VirtualAudio::underrun_frames(const std::string& id) const {
    std::lock_guard lock(m_world->mutex);
    VirtualDeviceRec* d = m_world->find(id);
    return d ? d->underrun_frames : 0;
}

// Counts samples, not frames: one 10 ms period of a 48000 Hz stereo device is 480 frames, so 960
// floats. New samples go behind those still queued, and an unknown id drops them.
void VirtualAudio::push_capture(const std::string& id, std::span<const float> samples) {
    std::lock_guard lock(m_world->mutex);
    if (VirtualDeviceRec* d = m_world->find(id))
        d->capture_queue.insert(d->capture_queue.end(), samples.begin(), samples.end());
}

std::optional<WaveFormat> VirtualAudio::device_format(const std::string& id) const {
    std::lock_guard lock(m_world->mutex);
    if (VirtualDeviceRec* d = m_world->find(id)) return d->d.mix;
    return std::nullopt;
}

int VirtualAudio::running_streams(const std::string& id) const {
    std::lock_guard lock(m_world->mutex);
    int n = 0;
    // Process loopback streams are skipped first, as they are opened for a pid and not for an
    // endpoint.
    for (VirtualStream* s : m_world->streams)
        if (!s->is_process_loopback() && s->device_id() == id && s->is_running()) ++n;
    return n;
}

// ---- sessions and processes ----

int VirtualAudio::add_session(VirtualSession session) {
    NotifyOnExit notify{*m_world};
    std::lock_guard lock(m_world->mutex);
    VirtualSessionRec rec;
    // Keys come from a counter that only grows, so the key of a removed session is not given to a
    // later one.
    rec.key = m_world->next_session_key++;
    rec.s = std::move(session);
    m_world->sessions.push_back(std::move(rec));
    return m_world->sessions.back().key;
}

void VirtualAudio::set_session_state(int key, SessionState state) {
    NotifyOnExit notify{*m_world};
    std::lock_guard lock(m_world->mutex);
    if (VirtualSessionRec* s = m_world->find_session(key)) s->s.state = state;
}

void VirtualAudio::remove_session(int key) {
    NotifyOnExit notify{*m_world};
    std::lock_guard lock(m_world->mutex);
    // Only marks the record; sessions() and own_session() skip it from then on.
    if (VirtualSessionRec* s = m_world->find_session(key)) s->removed = true;
}

float VirtualAudio::session_volume(int key) const {
    std::lock_guard lock(m_world->mutex);
    VirtualSessionRec* s = m_world->find_session(key);
    return s ? s->s.volume : 0.0f;
}

void VirtualAudio::set_session_volume(int key, float volume) {
    std::lock_guard lock(m_world->mutex);
    if (VirtualSessionRec* s = m_world->find_session(key)) s->s.volume = volume;
}

std::optional<int> VirtualAudio::own_session(const std::string& device_id) const {
    std::lock_guard lock(m_world->mutex);
    // Answers the first match in list order. Sessions from add_session are not marked as own
    // there, so a described session with this process's pid is not found by that pid.
    for (const auto& s : m_world->sessions)
        if (s.own && !s.removed && s.s.device_id == device_id) return s.key;
    return std::nullopt;
}

void VirtualAudio::add_process(ProcessEntry process) {
    std::lock_guard lock(m_world->mutex);
    m_world->processes.push_back(std::move(process));
}

void VirtualAudio::remove_process(std::uint32_t pid) {
    std::lock_guard lock(m_world->mutex);
    // Removes each entry with this pid, since add_process does not refuse duplicates. An unknown
    // pid changes nothing.
    std::erase_if(m_world->processes, [&](const ProcessEntry& p) { return p.pid == pid; });
}

// ---- faults ----

void VirtualAudio::inject_fault(std::string op, std::optional<std::string> device_id, int count,
                                std::optional<std::string> text) {
    // Zero calls means nothing to inject, so no entry is stored; a negative count stands for every
    // call.
    if (count == 0) return;
    std::lock_guard lock(m_world->mutex);
    m_world->faults.push_back({std::move(op), std::move(device_id), count, std::move(text)});
    // Raised after the entry is stored, with release order, so a thread that loads the new count
    // with acquire order also sees the entry.
    m_world->fault_count.fetch_add(1, std::memory_order_release);
}

void VirtualAudio::clear_faults() {
    std::lock_guard lock(m_world->mutex);
    m_world->faults.clear();
    m_world->fault_count.store(0, std::memory_order_release);
}

}  // namespace tulmo::platform::audio
