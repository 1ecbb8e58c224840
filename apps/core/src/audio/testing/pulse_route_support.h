#pragma once

// Helpers of the tests that run the audio threads on a private PulseAudio
// daemon: starting it as the process's sound server, the virtual
// microphone's devices, finding a source and waiting for a state.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "engine/voice/light_suppressor.h"
#include "platform/audio/backend.h"
#include "platform/virtual_mic.h"

#include "audio/mic_shared.h"
#include "audio/mic_voice.h"
#include "audio/testing/pulse_daemon.h"

namespace tulmo::core::testing {

// A private daemon that the backend then talks to; null (with `why`) when
// none can start here.
inline std::unique_ptr<PulseDaemon> start_pulse_for_tests(std::string* why,
                                                          PulseTestDevices devices = {}) {
    auto daemon = PulseDaemon::start(why, std::move(devices));
    if (!daemon) return nullptr;
    daemon->export_env();
    ::unsetenv("TULMO_AUDIO_BACKEND");
    platform::audio::set_backend(nullptr);
    return daemon;
}

// The virtual microphone's sink and source, the source the default one.
inline PulseTestDevices virtual_mic_devices() {
    PulseTestDevices devices;
    devices.mic_feed = std::string(platform::kVirtualMicSinkName);
    devices.mic_feed_description = std::string(platform::kVirtualMicSinkDescription);
    devices.mic = std::string(platform::kVirtualMicSourceName);
    devices.mic_description = std::string(platform::kVirtualMicSourceDescription);
    return devices;
}

// The capture endpoint id of an active source, by its description.
inline std::optional<std::string> capture_id(std::string_view description) {
    namespace pa = platform::audio;
    auto e = pa::backend().create_enumerator();
    if (!e) return std::nullopt;
    auto list = (*e)->enum_endpoints(pa::Flow::Capture, pa::kStateActive);
    if (!list) return std::nullopt;
    for (auto& ep : *list)
        if (ep->friendly_name().value_or("") == description) return ep->id().value_or("");
    return std::nullopt;
}

// A microphone that plays a steady sine: the server's sine generator on the
// (otherwise unused) speaker sink, recorded through a source over its
// monitor (the server's sine source makes 2 s blocks, where a microphone
// delivers every few milliseconds; the route's drift rule would cut each
// block to 20 ms). Its capture endpoint id; none when a step failed.
inline std::optional<std::string> add_sine_microphone(const PulseDaemon& daemon, int hz,
                                                      const std::string& description) {
    const std::string speakers = daemon.devices().speakers;
    if (!daemon
             .pactl({"load-module", "module-sine", "sink=" + speakers,
                     "frequency=" + std::to_string(hz)})
             .ok() ||
        !daemon
             .pactl({"load-module", "module-remap-source", "source_name=tulmo_test_sine",
                     "master=" + speakers + ".monitor",
                     "source_properties=\"device.description='" + description + "'\""})
             .ok())
        return std::nullopt;
    return capture_id(description);
}

// For its lifetime, the voice of `shared` runs through the light noise
// remover alone, made by `maker` (a stand-in that misbehaves on purpose);
// the real one is put back however the test ends, before the next test's
// chains.
class LightSuppressorStandIn {
  public:
    LightSuppressorStandIn(MicShared& shared, engine::LightSuppressorMaker maker) {
        VoiceFxSnapshot s;
        s.enabled = true;
        s.params = VoiceParams{};
        s.clean.denoise = 0.5f;
        s.clean.engine = engine::CleanEngine::Light;
        store_voice_snapshot(shared, s);
        engine::set_light_suppressor_maker(maker);
    }
    ~LightSuppressorStandIn() { engine::set_light_suppressor_maker(nullptr); }
    LightSuppressorStandIn(const LightSuppressorStandIn&) = delete;
    LightSuppressorStandIn& operator=(const LightSuppressorStandIn&) = delete;
};

// Whether `pred` holds within `ms`, looking every 10 ms.
template <class Pred>
bool wait_for(Pred pred, int ms) {
    for (int i = 0; i < ms / 10; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

}  // namespace tulmo::core::testing
