/*
 * Moves microphone route settings and status between threads through the `route` part of
 * `MicShared`. Values that fit an atomic are stored with release order, while the device id,
 * output format and wake event each have a mutex of their own. Getters return copies, so no caller
 * holds a reference into the shared state.
 */
#include "audio/mic_route_state.h"

#include <array>

#include "audio/mic_pump_rules.h"
#include "audio/mic_shared.h"

namespace tulmo::core {

std::string_view mic_route_state_text(std::uint8_t state) {
    static constexpr std::array<std::string_view, 4> kTexts{"no_apo", "idle", "live", "no_cable"};
    return state < kTexts.size() ? kTexts[state] : kTexts[0];
}

void set_mic_route(MicShared& shared, bool use_cable, std::optional<std::string> device_id) {
    {
        // The id goes in before the flag is released, so a reader that acquires the new flag finds
        // this id or a later one.
        std::lock_guard lock(shared.route.device_id_lock);
        shared.route.device_id = std::move(device_id);
    }
    shared.route.use_cable.store(use_cable, std::memory_order_release);
}

std::optional<MicFormat> mic_output_format(MicShared& shared) {
    std::lock_guard lock(shared.route.output_format_lock);
    return shared.route.output_format;
}

void set_mic_output_format(MicShared& shared, std::optional<MicFormat> format) {
    std::lock_guard lock(shared.route.output_format_lock);
    shared.route.output_format = format;
}

std::optional<std::string> mic_device_id(MicShared& shared) {
    std::lock_guard lock(shared.route.device_id_lock);
    return shared.route.device_id;
}

void set_mic_route_wake(MicShared& shared, std::shared_ptr<platform::audio::StreamEvent> event) {
    std::lock_guard lock(shared.route.wake_lock);
    shared.route.wake = std::move(event);
}

void wake_mic_route(MicShared& shared) {
    std::lock_guard lock(shared.route.wake_lock);
    // Holding the lock across `set()` keeps the event alive, since the route thread cannot swap it
    // for null meanwhile.
    if (shared.route.wake) shared.route.wake->set();
}

void set_block_voice(MicShared& shared, bool on) {
    shared.route.block_voice.store(on, std::memory_order_release);
}

void set_voice_boost_db(MicShared& shared, float boost_db) {
    shared.route.mic_gain.store(mic_gain_from_boost_db(boost_db), std::memory_order_release);
}

}  // namespace tulmo::core
