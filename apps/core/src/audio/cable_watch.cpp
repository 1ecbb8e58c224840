#include "audio/cable_watch.h"

#include <chrono>

#include "base/thread.h"
#include "platform/audio/backend.h"

#include "audio/cable_endpoints.h"

namespace tulmo::core {

namespace {

constexpr auto kWatchPeriod = std::chrono::seconds(1);

void wake(MicWatch& w) {
    {
        std::lock_guard lock(w.lock);
        w.woken = true;
    }
    w.wake.notify_all();
}

void watch_main(MicWatch& w) {
    while (!w.stop.load(std::memory_order_acquire)) {
        mic_watch_check(w);
        std::unique_lock lock(w.lock);
        w.wake.wait_for(lock, kWatchPeriod,
                        [&] { return w.woken || w.stop.load(std::memory_order_acquire); });
        w.woken = false;
    }
}

}  // namespace

base::Status start_mic_watch(std::shared_ptr<MicWatch> watch) {
    return base::Thread::spawn_detached("tulmo-mic-watch", [watch] { watch_main(*watch); });
}

std::uint64_t set_watch_devices(MicWatch& w, std::optional<std::string> chosen_id,
                                std::optional<std::string> in_use_id,
                                std::optional<std::string> target_id, bool cable) {
    std::uint64_t generation;
    {
        std::lock_guard lock(w.lock);
        ++w.generation;
        if (w.generation == ~std::uint64_t(0)) w.generation = 1;
        generation = w.generation;
        w.config = WatchConfig{std::move(chosen_id), std::move(in_use_id), std::move(target_id),
                               cable, generation};
    }
    wake(w);
    return generation;
}

void clear_watch_devices(MicWatch& w) {
    std::lock_guard lock(w.lock);
    w.config.reset();
}

bool watch_changed(const MicWatch& w, std::uint64_t generation) {
    const std::uint64_t c = w.change.load(std::memory_order_acquire);
    return c != 0 && c == generation;
}

bool watch_target_changed(const MicWatch& w, std::uint64_t generation) {
    const std::uint64_t c = w.target_change.load(std::memory_order_acquire);
    return c != 0 && c == generation;
}

void stop_mic_watch(MicWatch& w) {
    w.stop.store(true, std::memory_order_release);
    wake(w);
}

void mic_watch_check(MicWatch& w) {
    std::optional<WatchConfig> config;
    {
        std::lock_guard lock(w.lock);
        config = w.config;
    }
    if (!config) return;
    std::optional<std::string> picked, target;
    if (auto e = audio::backend().create_enumerator(); e) {
        if (auto device = pick_mic_device(**e, config->chosen_id); device) {
            if (auto id = (*device)->id(); id) picked = *id;
        }
        if (config->target_id) {
            auto found = find_route_output(**e, config->cable);
            if (found) {
                if (auto id = (*found)->id(); id) target = *id;
            }
        }
    }
    if (picked != config->in_use_id) w.change.store(config->generation, std::memory_order_release);
    if (config->target_id && target != config->target_id)
        w.target_change.store(config->generation, std::memory_order_release);
}

}  // namespace tulmo::core
