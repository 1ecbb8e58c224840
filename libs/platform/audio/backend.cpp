#include "platform/audio/backend.h"

#include <atomic>
#include <mutex>

#include "base/folders.h"
#include "base/log.h"
#include "platform/audio/pulse_backend.h"
#include "platform/audio/virtual_backend.h"

namespace tulmo::platform::audio {

namespace {

std::mutex& backend_mutex() {
    static auto* m = new std::mutex();
    return *m;
}

// Never destroyed: audio threads may still use the backend while the
// process exits.
std::shared_ptr<Backend>& current_backend() {
    static auto* b = new std::shared_ptr<Backend>();
    return *b;
}

std::shared_ptr<Backend> choose_backend() {
    const auto forced = base::env_var("TULMO_AUDIO_BACKEND");
    if (forced && *forced == "virtual") {
        auto audio = VirtualAudio::from_environment();
        if (!audio) {
            base::logf("ses: sanal ses arka ucu kurulamadı, cihazsız sürüyor: {}",
                       audio.error().text());
            return VirtualAudio::create(VirtualAudio::Mode::RealTime);
        }
        base::log_line("ses: sanal ses arka ucu kullanılıyor (TULMO_AUDIO_BACKEND=virtual)");
        return *audio;
    }
    if (forced && !forced->empty() && *forced != "pulse")
        base::logf("ses: bilinmeyen TULMO_AUDIO_BACKEND değeri \"{}\", PulseAudio kullanılıyor",
                   *forced);
    return make_pulse_backend();
}

}  // namespace

Backend& backend() {
    std::lock_guard lock(backend_mutex());
    auto& b = current_backend();
    if (!b) b = choose_backend();
    return *b;
}

namespace {
std::atomic<std::uint64_t> g_backend_generation{1};
}

void set_backend(std::shared_ptr<Backend> replacement) {
    std::lock_guard lock(backend_mutex());
    current_backend() = std::move(replacement);
    g_backend_generation.fetch_add(1, std::memory_order_acq_rel);
}

std::uint64_t backend_generation() { return g_backend_generation.load(std::memory_order_acquire); }

}  // namespace tulmo::platform::audio
