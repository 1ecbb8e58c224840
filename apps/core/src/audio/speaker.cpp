#include "audio/speaker.h"

#include <algorithm>
#include <vector>

#include "base/log.h"
#include "base/rt_block.h"

#include "audio/device_policy.h"
#include "audio/speaker_watch.h"

namespace tulmo::core {

namespace {

using platform::audio::Clock;

constexpr std::uint32_t kRate = 48000;
// One 10 ms period (in 100 ns): a sound starts within a period. A device
// that runs dry grows its own buffer (the audio layer counts each underrun
// and adds 10 ms, up to 40 ms), so a loaded machine pays in latency, not in
// broken sound.
constexpr std::int64_t kBufferHns = 100'000;
// Bluetooth audio adds about this much of its own, on top of the stream.
constexpr std::uint32_t kBluetoothExtraMs = 180;
// While no device can be opened the mixer advances in 10 ms blocks.
constexpr std::uint32_t kWaitBlockFrames = 480;
constexpr std::int64_t kWaitBlockMs = 10;
constexpr std::int64_t kRetryMs = 1000;
constexpr std::int64_t kCheckMs = 1000;
constexpr std::int64_t kEventWaitMs = 200;

// The thread's own state.
struct Speaker {
    engine::Mixer mixer;
    std::shared_ptr<SpeakerShared> shared;
    std::shared_ptr<MicShared> mic;
    base::QuitFlag quit;
    platform::audio::Backend* backend = nullptr;
    Clock* clock = nullptr;
    MonitorReader monitor;
    std::vector<float> wait_a, wait_b;    // the waiting mode's two scratch blocks
    std::shared_ptr<SpeakerWatch> watch;  // null when its thread could not start
};

// Ends without error when the stream should simply be reopened (quit, a new
// selection, a new default), with the error when the device failed.
// Nothing here asks the sound server: whether the device changed is the
// watcher's answer, read once a second.
base::Status render_loop(Speaker& s, std::uint32_t gen, std::uint64_t watch_gen,
                         platform::audio::AudioClient& client,
                         platform::audio::RenderClient& render, platform::audio::StreamEvent& event,
                         std::uint32_t frames, std::vector<float>& scratch) {
    std::int64_t next_check = s.clock->now_ms() + kCheckMs;
    for (;;) {
        if (s.quit.is_set()) return {};
        s.clock->wait(event, kEventWaitMs);
        const std::int64_t now = s.clock->now_ms();
        if (now >= next_check) {
            next_check = now + kCheckMs;
            if (s.shared->generation.load() != gen) {
                base::log_line("hoparlör: çıkış cihazı seçimi değişti, yeniden açılıyor");
                return {};
            }
            if (s.watch) {
                switch (speaker_watch_outcome(*s.watch, watch_gen)) {
                    case SpeakerWatchOutcome::Same:
                        break;
                    case SpeakerWatchOutcome::Changed:
                        base::log_line("hoparlör: cihaz değişti, yeniden açılıyor");
                        return {};
                    case SpeakerWatchOutcome::Failed:
                        return base::fail(speaker_watch_failure(*s.watch));
                }
            }
        }
        const base::RealTimeBlock block;
        auto padding = client.current_padding();
        if (!padding) return base::fail(padding.error().context("cihaz kayboldu"));
        const std::uint32_t free = frames - std::min(frames, *padding);
        if (free == 0) continue;
        float* buf = TULMO_TRY(render.get_buffer(free));
        speaker_render_block(s.mixer, s.monitor, *s.mic,
                             std::span<float>(scratch.data(), std::size_t(free) * 2),
                             std::span<float>(buf, std::size_t(free) * 2));
        TULMO_CHECK(render.release_buffer(free, 0));
    }
}

// One opening of the output device and its render loop.
base::Status play_on_device(Speaker& s) {
    auto enumerator = TULMO_TRY(s.backend->create_enumerator());
    const std::uint32_t gen = s.shared->generation.load();
    const std::optional<std::string> id = speaker_device_id(*s.shared);
    auto device = TULMO_TRY(open_output_device(*enumerator, id));
    const std::string open_id = TULMO_TRY(device->id());
    const std::string name = read_friendly_name(*device).value_or(open_id);

    auto client = TULMO_TRY(device->activate_audio_client());
    if (auto st = client->initialize(platform::audio::kStreamAutoConvertPcm |
                                         platform::audio::kStreamSrcDefaultQuality |
                                         platform::audio::kStreamEventCallback,
                                     kBufferHns, platform::audio::WaveFormat{kRate, 2});
        !st)
        return base::fail(st.error().context("IAudioClient::Initialize"));
    auto event = s.clock->create_event();
    TULMO_CHECK(client->set_event_handle(event));
    const std::uint32_t frames = TULMO_TRY(client->buffer_size());
    platform::audio::RenderClient* render = TULMO_TRY(client->render_client());
    // Bus A of the speaker mixer is thrown away; sized once per opening.
    std::vector<float> scratch(std::size_t(frames) * 2, 0.0f);
    auto priority = enter_pro_audio_mmcss();
    // Mixing a block is light: the thread shares the stream callbacks' CPU.
    auto cpu = platform::audio::SharedCpuGuard::enter();
    TULMO_CHECK(client->start());

    const std::uint32_t buffer_ms = frames * 1000 / kRate;
    const std::int64_t stream_hns = client->stream_latency().value_or(0);
    const bool bluetooth = is_bluetooth_endpoint(*device, name);
    const std::uint32_t estimate = static_cast<std::uint32_t>(stream_hns / 10000) + buffer_ms +
                                   (bluetooth ? kBluetoothExtraMs : 0);
    s.shared->latency_ms.store(estimate);
    base::logf("hoparlör: {} ({} ms tampon, tahmini gecikme {} ms{})", name, buffer_ms, estimate,
               bluetooth ? ", Bluetooth" : "");
    set_speaker_status(*s.shared, name);

    const std::uint64_t watch_gen = s.watch ? set_speaker_watch(*s.watch, id, open_id) : 0;
    auto st = render_loop(s, gen, watch_gen, *client, *render, *event, frames, scratch);
    if (s.watch) clear_speaker_watch(*s.watch);
    (void)client->stop();
    return st;
}

// No device: the mixer keeps running in real time for a second, so that
// sounds end on time and clips go back to the Controller.
void drain_for_a_second(Speaker& s) {
    const std::int64_t deadline = s.clock->now_ms() + kRetryMs;
    while (s.clock->now_ms() < deadline && !s.quit.is_set()) {
        engine::mixer_render(s.mixer, s.wait_a, s.wait_b);
        s.clock->sleep_ms(kWaitBlockMs);
    }
}

void speaker_thread_main(Speaker& s) {
    auto attached = s.clock->attach();
    // Started once this thread runs by the clock: on the virtual clock the
    // test's first step then waits for both.
    base::Thread watcher;
    {
        auto watch = std::make_shared<SpeakerWatch>();
        if (auto t = start_speaker_watch(watch, *s.backend)) {
            watcher = std::move(*t);
            s.watch = std::move(watch);
        } else {
            // The speaker still plays; it only reopens on errors and on a new
            // selection.
            base::logf("hoparlör: cihaz izleyicisi başlatılamadı: {}", t.error().text());
        }
    }
    s.monitor.consumer = take_monitor_buffer(*s.mic);
    s.monitor.primed = false;
    std::string last_failure;
    for (;;) {
        if (s.quit.is_set()) {
            set_speaker_status(*s.shared, std::nullopt);
            if (s.watch) {
                stop_speaker_watch(*s.watch);
                watcher.join();
            }
            return;
        }
        auto st = play_on_device(s);
        if (st) {
            last_failure.clear();
            continue;
        }
        std::string text = st.error().text();
        if (text != last_failure) {
            base::logf("hoparlör: {} — cihaz bekleniyor", text);
            last_failure = std::move(text);
        }
        set_speaker_status(*s.shared, std::nullopt);
        drain_for_a_second(s);
    }
}

}  // namespace

std::optional<std::string> speaker_device_name(SpeakerShared& shared) {
    std::lock_guard lock(shared.name_lock);
    return shared.name;
}

std::optional<std::string> speaker_device_id(SpeakerShared& shared) {
    std::lock_guard lock(shared.device_id_lock);
    return shared.device_id;
}

void set_speaker_device(SpeakerShared& shared, const std::optional<std::string>& id) {
    std::lock_guard lock(shared.device_id_lock);
    if (shared.device_id == id) return;
    shared.device_id = id;
    shared.generation.fetch_add(1);
}

void set_speaker_status(SpeakerShared& shared, std::optional<std::string> name) {
    shared.present.store(name.has_value());
    std::lock_guard lock(shared.name_lock);
    shared.name = std::move(name);
}

std::optional<platform::audio::ProAudioGuard> enter_pro_audio_mmcss() {
    return platform::audio::ProAudioGuard::enter();
}

void speaker_render_block(engine::Mixer& mixer, MonitorReader& monitor, MicShared& mic,
                          std::span<float> scratch, std::span<float> out) {
    engine::mixer_render(mixer, scratch, out);
    mix_monitor_ring(monitor, mic, out);
}

void mix_monitor_ring(MonitorReader& reader, MicShared& mic, std::span<float> buffer) {
    if (!reader.consumer) return;
    auto discard = [&](std::size_t n) {
        float sink[256];
        while (n > 0) {
            const std::size_t got =
                reader.consumer.pop_slice(std::span<float>(sink, std::min(n, std::size(sink))));
            if (got == 0) break;
            n -= got;
        }
    };
    const std::size_t available = reader.consumer.size();
    if (!mic.monitor_on.load(std::memory_order_relaxed)) {
        discard(available);
        reader.primed = false;
        return;
    }
    if (available > kMonitorBacklog) discard(available - kMonitorPrefill);
    if (!reader.primed) {
        if (reader.consumer.size() < kMonitorPrefill) return;
        reader.primed = true;
    }
    const float gain = mic.monitor_gain.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) {
        const auto s = reader.consumer.pop();
        if (!s) {
            reader.primed = false;
            break;
        }
        buffer[i] = std::clamp(buffer[i] + *s * gain, -1.0f, 1.0f);
        buffer[i + 1] = std::clamp(buffer[i + 1] + *s * gain, -1.0f, 1.0f);
    }
}

base::Result<base::Thread> spawn_speaker_thread(engine::Mixer mixer,
                                                std::shared_ptr<SpeakerShared> shared,
                                                std::shared_ptr<MicShared> mic,
                                                base::QuitFlag quit) {
    auto s = std::make_shared<Speaker>(
        Speaker{std::move(mixer), std::move(shared), std::move(mic), std::move(quit)});
    s->backend = &platform::audio::backend();
    s->clock = &s->backend->clock();
    s->wait_a.assign(kWaitBlockFrames * 2, 0.0f);
    s->wait_b.assign(kWaitBlockFrames * 2, 0.0f);
    auto thread = base::Thread::spawn("tulmo-speaker", [s] { speaker_thread_main(*s); });
    if (!thread) return base::fail(thread.error().context("hoparlör iş parçacığı başlatılamadı"));
    return std::move(*thread);
}

}  // namespace tulmo::core
