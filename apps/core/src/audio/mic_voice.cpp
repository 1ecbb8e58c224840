#include "audio/mic_voice.h"

#include <cmath>
#include <utility>

#include "audio/mic_shared.h"

namespace tulmo::core {

namespace {

constexpr std::uint32_t kMonitorRate = 48000;

// Level of a block in dBFS, floored at -120 for silence.
float level_db(std::span<const float> samples) {
    if (samples.empty()) return -120.0f;
    double sum = 0;
    for (float v : samples) sum += double(v) * v;
    const double rms = std::sqrt(sum / double(samples.size()));
    return rms > 1e-6 ? float(20.0 * std::log10(rms)) : -120.0f;
}

// Pushes `samples` (at `rate`) into the monitor at 48000 Hz by linear
// interpolation, continuing from the previous block's last sample.
void push_monitor(VoiceRuntime& rt, std::uint32_t rate, std::span<const float> samples) {
    if (rate == kMonitorRate) {
        rt.monitor.push_slice(samples);
        return;
    }
    if (samples.empty()) return;
    if (rate != rt.monitor_rate) {
        rt.monitor_rate = rate;
        rt.monitor_phase = 0.0;
        rt.monitor_last = 0.0f;
    }
    const double step = double(rate) / double(kMonitorRate);
    const double last_index = double(samples.size()) - 1.0;
    // Index -1 is the previous block's last sample.
    double p = rt.monitor_phase - 1.0;
    for (; p <= last_index; p += step) {
        const double base = std::floor(p);
        const auto i = std::ptrdiff_t(base);
        const float a = i < 0 ? rt.monitor_last : samples[std::size_t(i)];
        const auto next = std::size_t(i + 1);
        const float b = next < samples.size() ? samples[next] : a;
        const float v = a + float(p - base) * (b - a);
        if (!rt.monitor.push(v)) break;  // a full monitor drops the rest
    }
    rt.monitor_phase = std::max(0.0, p - last_index);
    rt.monitor_last = samples.back();
}

}  // namespace

VoiceRuntime voice_runtime_new() { return VoiceRuntime{}; }

void store_voice_settings(MicShared& shared, const VoiceChainSettings& settings) {
    std::lock_guard lock(shared.voice.settings_lock);
    shared.voice.settings = settings;
    shared.voice.settings_generation.fetch_add(1, std::memory_order_acq_rel);
    shared.monitor_on.store(settings.monitor, std::memory_order_release);
}

void sync_voice_chain(VoiceRuntime& runtime, MicShared& shared) {
    if (!runtime.monitor) {
        std::unique_lock lock(shared.monitor_producer_lock, std::try_to_lock);
        if (lock && shared.monitor_producer) runtime.monitor = std::move(shared.monitor_producer);
    }
    const std::uint64_t generation =
        shared.voice.settings_generation.load(std::memory_order_acquire);
    if (generation == runtime.generation) return;
    std::unique_lock lock(shared.voice.settings_lock, std::try_to_lock);
    if (!lock) return;
    // Swapped, not copied: a copy of the AI voice's name would allocate (and
    // the old one be freed) on this thread. Nothing else reads the shared
    // record, and the next store overwrites what the swap left there. Under
    // the lock, so the generation read here belongs to these settings.
    std::swap(runtime.settings, shared.voice.settings);
    runtime.generation = shared.voice.settings_generation.load(std::memory_order_acquire);
}

void process_voice_block(VoiceRuntime& runtime, MicShared& shared, std::uint32_t rate,
                         std::span<float> samples) {
    // The chain is the identity for now: the voice passes unchanged.
    const float level = level_db(samples);
    if (std::unique_lock lock(shared.voice.meter_lock, std::try_to_lock); lock) {
        shared.voice.meter.in_db = level;
        shared.voice.meter.out_db = level;
    }
    if (runtime.settings.monitor && runtime.monitor && rate > 0) {
        push_monitor(runtime, rate, samples);
    }
}

void request_voice_meter(MicShared& shared, std::int64_t now_ms) {
    std::lock_guard lock(shared.voice.meter_request_lock);
    shared.voice.meter_deadline_ms = now_ms + kVoiceMeterRequestMs;
    shared.voice.meter_wanted.store(true, std::memory_order_release);
}

bool voice_meter_wanted(MicShared& shared, std::int64_t now_ms) {
    std::unique_lock lock(shared.voice.meter_request_lock, std::try_to_lock);
    if (!lock) return shared.voice.meter_wanted.load(std::memory_order_acquire);
    auto& deadline = shared.voice.meter_deadline_ms;
    if (deadline && now_ms >= *deadline) deadline.reset();
    const bool wanted = deadline.has_value();
    shared.voice.meter_wanted.store(wanted, std::memory_order_release);
    return wanted;
}

VoiceMeter voice_meter_snapshot(MicShared& shared) {
    std::lock_guard lock(shared.voice.meter_lock);
    return shared.voice.meter;
}

void ensure_voice_keepalive(VoiceRuntime&, bool) {}

void set_voice_state(MicShared& shared, VoiceChangerState state) {
    shared.voice.voice_state.store(std::uint8_t(state), std::memory_order_release);
}

VoiceChangerState voice_state(MicShared& shared) {
    return VoiceChangerState(shared.voice.voice_state.load(std::memory_order_acquire));
}

}  // namespace tulmo::core
