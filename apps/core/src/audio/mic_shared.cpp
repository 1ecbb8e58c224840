/*
 * Builds the shared microphone state and hands out the monitor ring's reading end.
 */
#include "audio/mic_shared.h"

namespace tulmo::core {

std::shared_ptr<MicShared> mic_shared_new() {
    auto shared = std::make_shared<MicShared>();
    auto [producer, consumer] = engine::spsc_ring<float>(kMonitorRingSamples);
    shared->monitor_producer = std::move(producer);
    shared->monitor_consumer = std::move(consumer);
    return shared;
}

engine::RingConsumer<float> take_monitor_buffer(MicShared& shared) {
    std::lock_guard lock(shared.monitor_consumer_lock);
    // Moving the end out leaves the slot empty, so the ring keeps a single consumer.
    return std::move(shared.monitor_consumer);
}

}  // namespace tulmo::core
