#include "audio/status_devices.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/log.h"
#include "base/thread.h"
#include "platform/audio/backend.h"

#include "audio/devices.h"

namespace tulmo::core {

namespace {

namespace pa = platform::audio;

// A scan now and then besides the events: what no event tells (a server that
// came back, a registry slot written).
constexpr auto kSafetyPeriod = std::chrono::seconds(5);
constexpr auto kPollPeriod = std::chrono::seconds(1);  // a backend without events

// The capture endpoint the status names: the first carrying the feed
// component, else the first default communications device.
const DeviceInfo* status_endpoint(const std::vector<DeviceInfo>& endpoints) {
    for (const auto& d : endpoints)
        if (d.apo) return &d;
    for (const auto& d : endpoints)
        if (d.is_default_communications) return &d;
    return nullptr;
}

struct Kept {
    std::mutex lock;
    std::condition_variable wake;
    bool woken = false;
    bool started = false;
    // Bumped by the backend's change events (and a replaced backend).
    std::atomic<std::uint64_t> changes{1};
    // Guarded by `lock`: the last good scan, the change count it began at,
    // and the backend it was made on.
    std::optional<StatusDevices> devices;
    std::uint64_t scanned_at = 0;
    std::uint64_t backend_gen = 0;
};

Kept& kept() {
    static auto* k = new Kept();  // never destroyed: its thread outlives main
    return *k;
}

void note_change(Kept& k) {
    k.changes.fetch_add(1, std::memory_order_acq_rel);
    {
        std::lock_guard lock(k.lock);
        k.woken = true;
    }
    k.wake.notify_all();
}

// Scans and keeps the answer, unless a change came in meanwhile.
void rescan(Kept& k, std::uint64_t backend_gen) {
    const std::uint64_t at = k.changes.load(std::memory_order_acquire);
    bool ok = false;
    StatusDevices d = scan_status_devices(&ok);
    std::lock_guard lock(k.lock);
    if (!ok) {
        k.devices.reset();
        return;
    }
    k.devices = std::move(d);
    k.scanned_at = at;
    k.backend_gen = backend_gen;
}

void watch_main(Kept& k) {
    std::uint64_t subscribed_gen = 0;
    std::unique_ptr<pa::DeviceWatchToken> token;
    for (;;) {
        const std::uint64_t gen = pa::backend_generation();
        if (gen != subscribed_gen) {
            token.reset();
            auto t = pa::backend().watch_devices([&k] { note_change(k); });
            if (t) token = std::move(*t);
            subscribed_gen = gen;
        }
        rescan(k, gen);
        std::unique_lock lock(k.lock);
        k.wake.wait_for(lock, token ? kSafetyPeriod : kPollPeriod, [&] { return k.woken; });
        k.woken = false;
    }
}

}  // namespace

StatusDevices scan_status_devices(bool* ok) {
    StatusDevices d;
    bool good = true;
    if (auto mic = find_output_device_mic()) {
        if (*mic && !(*mic)->name.empty()) d.headset_mic = (*mic)->name;
    } else {
        good = false;
    }
    if (auto endpoints = scan_mic_endpoints(false)) {
        if (const DeviceInfo* e = status_endpoint(*endpoints)) {
            d.mic_device = e->id;
            d.mic_level = e->level;
        }
    } else {
        good = false;
    }
    if (ok) *ok = good;
    return d;
}

StatusDevices status_devices() {
    Kept& k = kept();
    const std::uint64_t gen = pa::backend_generation();
    {
        std::lock_guard lock(k.lock);
        if (!k.started) {
            k.started = true;
            if (auto st = base::Thread::spawn_detached("tulmo-dev-state", [&k] { watch_main(k); });
                !st) {
                base::logf("ses: cihaz durumu izleyicisi başlatılamadı: {}", st.error().text());
            }
        }
        if (k.devices && k.backend_gen == gen &&
            k.scanned_at == k.changes.load(std::memory_order_acquire))
            return *k.devices;
        if (k.backend_gen != gen) {
            // The watcher subscribes to the new backend when woken.
            k.woken = true;
            k.wake.notify_all();
        }
    }
    return scan_status_devices();
}

}  // namespace tulmo::core
