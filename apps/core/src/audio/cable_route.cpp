#include "audio/cable_route.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "base/rt_block.h"
#include "platform/audio/backend.h"
#include "platform/audio/thread_priority.h"

#include "audio/cable_endpoints.h"
#include "audio/mic_pump.h"
#include "audio/mic_shared.h"
#include "audio/voice_work.h"

namespace tulmo::core {

namespace {

constexpr std::int64_t kEventWaitMs = 200;
constexpr std::int64_t kDeviceCheckMs = 1000;

// What differs between the two routes: the endpoint, the texts and the
// state a failed run leaves.
struct RenderTarget {
    bool cable;
    std::string_view prefix;  // of every log line of a run
    std::function<bool(MicShared&)> keep_going;
};

// One run's resources.
struct RouteRun {
    std::unique_ptr<audio::AudioClient> client;
    audio::RenderClient* render = nullptr;
    std::shared_ptr<audio::StreamEvent> event;
    std::uint32_t frames = 0;  // W
    std::string endpoint_id;
    std::optional<std::string> chosen_id;
    std::optional<MicCapture> mic;
    std::uint64_t watch_generation = 0;
    std::vector<float> capture;
    std::vector<float> mono;
    std::vector<float> stretched;  // a packet resampled by a frame or two
    std::vector<float> bus_a, bus_b;
    VoiceLevel level;
    std::uint64_t voice_underruns = 0;  // the output's count at the last write
    std::uint64_t gaps_published = 0;   // level.gaps already added to the shared count
    std::int64_t next_check = 0;
    // The microphone mixer's sounds in a stream of their own on the same
    // endpoint, written only while the mixer has work: a new sound then goes
    // out at once instead of queuing behind the voice, and the server adds
    // the two. With block-voice on they go into the voice's stream instead,
    // which they replace sample for sample. None when it could not be opened.
    std::unique_ptr<audio::AudioClient> sounds_client;
    audio::RenderClient* sounds = nullptr;
    std::uint32_t sounds_frames = 0;
    bool sounds_flowing = false;
    // The voice through the worker (none: this thread runs the voice step).
    // The route hears the worker's output while it differs from the
    // microphone (`delayed`), the capture itself otherwise.
    VoiceWork* work = nullptr;
    bool delayed = false;
    std::uint64_t owed = 0;         // frames sent to the worker, not yet heard
    std::uint64_t written_off = 0;  // frames gone out as silence, still to come back
    std::vector<float> processed;   // mono, from the worker
    std::vector<float> heard;       // stereo: the voice that goes out this block
};

// Every pending packet of the microphone, as stereo samples (zeros for a
// silent packet).
base::Status capture_packets(RouteRun& run) {
    run.capture.clear();
    audio::CaptureClient& cc = *run.mic->capture;
    for (std::uint32_t size = TULMO_TRY(cc.next_packet_size()); size > 0;
         size = TULMO_TRY(cc.next_packet_size())) {
        const audio::CapturePacket packet = TULMO_TRY(cc.get_buffer());
        const std::size_t n = std::size_t(packet.frames) * 2;
        if ((packet.flags & audio::kBufferSilent) != 0 || packet.data == nullptr) {
            run.capture.insert(run.capture.end(), n, 0.0f);
        } else {
            run.capture.insert(run.capture.end(), packet.data, packet.data + n);
        }
        TULMO_CHECK(cc.release_buffer(packet.frames));
    }
    return {};
}

// The frames a stream of the route keeps queued: as many as its latency
// (the server's buffer; the padding counts what the server holds), at most
// the whole endpoint buffer.
std::uint32_t fill_target(audio::AudioClient& client, std::uint32_t frames) {
    auto latency = client.stream_latency();
    if (!latency || *latency <= 0) return frames;
    const auto fill = std::uint64_t(*latency) * kCableRate / 10'000'000;
    return std::uint32_t(std::clamp<std::uint64_t>(fill, 1, frames));
}

base::Error lost_error(const RenderTarget& target, const base::Error& e) {
    return e.context(target.cable ? "kablo kayboldu" : "sanal mikrofon kayboldu");
}

// The frames a stream the route fills on request wants now: up to its
// latency, less its padding.
base::Result<std::uint32_t> frames_wanted(audio::AudioClient& client, std::uint32_t frames,
                                          const RenderTarget& target) {
    auto padding = client.current_padding();
    if (!padding) return base::fail(lost_error(target, padding.error()));
    const std::uint32_t fill = fill_target(client, frames);
    return fill - std::min(fill, *padding);
}

// The sounds' stream: from the first block with work until the mixer has
// nothing left, then let run dry until the next sound.
base::Status render_sounds(MicPump& pump, RouteRun& run, const RenderTarget& target) {
    if (!run.sounds_flowing) {
        if (!engine::mixer_has_work(pump.mixer)) return {};
        run.sounds_flowing = true;
    }
    const std::uint32_t n = TULMO_TRY(frames_wanted(*run.sounds_client, run.sounds_frames, target));
    if (n == 0) return {};
    const std::size_t samples = std::size_t(n) * 2;
    float* out = TULMO_TRY(run.sounds->get_buffer(n));
    const std::span<float> a(run.bus_a.data(), samples);
    const bool fed =
        engine::mixer_render(pump.mixer, a, std::span<float>(run.bus_b.data(), samples));
    if (!fed && !engine::mixer_has_work(pump.mixer)) {
        // Silence, and nothing after it: what was written plays out.
        run.sounds_flowing = false;
        return run.sounds->release_buffer(0, audio::kBufferEndOfData);
    }
    for (std::size_t i = 0; i < samples; ++i) out[i] = std::clamp(a[i], -1.0f, 1.0f);
    return run.sounds->release_buffer(n, 0);
}

// The voice (and, without the sounds' own stream, the sounds under it) into
// the output as soon as the microphone's packets are in, at the level the
// voice's rules keep.
base::Status push_voice(MicPump& pump, RouteRun& run, const RenderTarget& target, bool split,
                        std::span<const float> heard) {
    const auto frames = std::uint32_t(heard.size() / 2);
    if (frames == 0) return {};
    auto padding = run.client->current_padding();
    if (!padding) return base::fail(lost_error(target, padding.error()));
    const std::uint64_t underruns = run.client->underrun_count();
    const VoiceWrite w =
        voice_level_step(run.level, *padding, frames, underruns != run.voice_underruns);
    run.voice_underruns = underruns;
    if (w.silence > 0 && run.level.gaps != run.gaps_published) {
        pump.shared->route.route_gaps.fetch_add(run.level.gaps - run.gaps_published,
                                                std::memory_order_relaxed);
        run.gaps_published = run.level.gaps;
    }
    const auto n = std::uint32_t(std::int64_t(w.silence) + frames - w.skip + w.stretch);
    if (n == 0) return {};
    const std::size_t samples = std::size_t(n) * 2;
    float* out = TULMO_TRY(run.render->get_buffer(n));
    const std::size_t lead = std::size_t(w.silence) * 2;
    const std::size_t kept = samples - lead;
    std::span<const float> voice = heard.subspan(std::size_t(w.skip) * 2);
    if (w.stretch != 0) {
        // The drift taken out: this packet a frame or two longer or shorter.
        run.stretched.resize(kept);
        voice_stretch(voice, run.stretched);
        voice = run.stretched;
    }
    const std::span<float> dst(out + lead, kept);
    std::fill_n(out, lead, 0.0f);
    if (split) {
        cable_voice_only(voice, dst);
    } else {
        cable_render_block(pump, voice, std::span<float>(run.bus_a.data(), kept),
                           std::span<float>(run.bus_b.data(), kept), dst);
    }
    return run.render->release_buffer(n, 0);
}

// No microphone and no sounds' stream of their own: the sounds go into the
// output as it asks for them, kept at its latency.
base::Status pull_sounds(MicPump& pump, RouteRun& run, const RenderTarget& target) {
    const std::uint32_t n = TULMO_TRY(frames_wanted(*run.client, run.frames, target));
    if (n == 0) return {};
    const std::size_t samples = std::size_t(n) * 2;
    float* out = TULMO_TRY(run.render->get_buffer(n));
    cable_render_block(pump, {}, std::span<float>(run.bus_a.data(), samples),
                       std::span<float>(run.bus_b.data(), samples), std::span<float>(out, samples));
    return run.render->release_buffer(n, 0);
}

// Block-voice turned on while the sounds' stream plays: the rest goes with
// the voice.
base::Status end_sounds(RouteRun& run) {
    if (!run.sounds_flowing) return {};
    run.sounds_flowing = false;
    TULMO_CHECK(run.sounds->get_buffer(0));
    return run.sounds->release_buffer(0, audio::kBufferEndOfData);
}

// The stereo block `stereo` as one channel, into `mono` (reserved by the run).
void to_mono(std::span<const float> stereo, std::vector<float>& mono) {
    const std::size_t frames = stereo.size() / 2;
    mono.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) mono[i] = (stereo[2 * i] + stereo[2 * i + 1]) * 0.5f;
}

// From `a` into `b` over the first of the block's frames both have, then
// `b` alone: a mono side is heard in both channels. The two sides are the
// same voice a block apart, so the blend leaves no hole and no click.
void crossfade(std::span<const float> a, bool a_mono, std::span<const float> b, bool b_mono,
               std::vector<float>& out) {
    const std::size_t a_frames = a_mono ? a.size() : a.size() / 2;
    const std::size_t frames = b_mono ? b.size() : b.size() / 2;
    const std::size_t fade = std::min(a_frames, frames);
    out.resize(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const float g = i < fade ? float(i + 1) / float(fade + 1) : 1.0f;
        for (std::size_t c = 0; c < 2; ++c) {
            const float vb = b_mono ? b[i] : b[2 * i + c];
            const float va = i < fade ? (a_mono ? a[i] : a[2 * i + c]) : vb;
            out[2 * i + c] = va + g * (vb - va);
        }
    }
}

bool output_holds_a_packet(RouteRun& run) {
    const auto padding = run.client->current_padding();
    return padding && *padding >= run.level.packet;
}

// The voice step through the worker, for one block: the capture goes to the
// worker while the raw microphone is wanted (and until its output is the
// microphone's own again); `run.heard` becomes what the worker finished of
// the blocks before this one while that differs from the microphone, else the
// capture (returned as it is, not copied). This block's own frames go out
// with the next one, however soon the worker finishes them, so the voice
// keeps one steady delay. A block the worker had not finished when the
// output needs it goes out as silence (counted, like every gap the route
// puts in) and its frames are dropped when they come: the delay stays what
// it was.
std::span<const float> voice_through_worker(MicPump& pump, RouteRun& run) {
    MicShared& sh = *pump.shared;
    const std::size_t frames = run.capture.size() / 2;
    const std::uint64_t due = run.owed;
    const std::size_t limit = std::min<std::uint64_t>(due + run.written_off, run.processed.size());
    const VoiceWork::Taken t = run.work->take(std::span<float>(run.processed).first(limit));
    const std::size_t dropped = std::min<std::uint64_t>(run.written_off, t.frames);
    run.written_off -= dropped;
    const std::span<const float> done(run.processed.data() + dropped, t.frames - dropped);
    run.owed -= done.size();
    if (route_signal_wanted(sh) || run.delayed) {
        to_mono(run.capture, run.mono);
        run.owed += run.work->send(run.mono);
    } else if (!sh.voice.analysis_running.load(std::memory_order_acquire)) {
        set_voice_state(sh, VoiceChangerState::Off);
    }
    // What the worker still owes of the blocks before this one, while its
    // output is heard: on a pass without microphone frames (another stream's
    // wake-up, no time for the worker yet) or while the output holds a packet
    // or more it waits for the next block (the blocks do not come evenly),
    // else it goes out as silence. While the capture is heard it is simply
    // taken later.
    std::size_t missing = due - done.size();
    if (!run.delayed || frames == 0 || (missing > 0 && output_holds_a_packet(run))) missing = 0;
    run.written_off += missing;
    run.owed -= missing;
    if (!run.delayed) {
        if (done.empty() || !t.differs) return run.capture;
        run.delayed = true;
        crossfade(run.capture, false, done, true, run.heard);
    } else if (!done.empty() && !t.differs) {
        run.delayed = false;
        crossfade(done, true, run.capture, false, run.heard);
    } else {
        crossfade({}, true, done, true, run.heard);
        if (missing > 0) {
            run.heard.resize(run.heard.size() + missing * 2, 0.0f);
            sh.route.voice_late.fetch_add(1, std::memory_order_relaxed);
            sh.route.route_gaps.fetch_add(1, std::memory_order_relaxed);
        }
    }
    return run.heard;
}

// The capture-process-render loop of one run. Ends without error when the
// endpoint should simply be reopened.
base::Status cable_render_loop(MicPump& pump, RouteRun& run, const RenderTarget& target,
                               MicWatch& watch, const base::QuitFlag& quit, audio::Clock& clock) {
    MicShared& sh = *pump.shared;
    // While the voice passes through untouched, or the worker runs the voice
    // step, a pass is a copy: the thread shares the stream callbacks' CPU.
    // The voice step (effects, a model) run here can take long enough to
    // hold them back, so then it runs wherever the scheduler puts it. A
    // thread that cannot join (no real-time priority) is not asked again on
    // every packet, only after the voice step ran.
    std::optional<audio::SharedCpuGuard> cpu;
    bool cpu_asked = false;
    for (;;) {
        if (quit.is_set() || !target.keep_going(sh)) return {};
        clock.wait(*run.event, kEventWaitMs);
        const std::int64_t now = clock.now_ms();
        if (now >= run.next_check) {
            run.next_check = now + kDeviceCheckMs;
            if (watch_target_changed(watch, run.watch_generation)) {
                base::logf("{}: {}", target.prefix,
                           target.cable ? "kablo değişti/kayboldu, yeniden açılıyor"
                                        : "çıkış değişti/kayboldu, yeniden açılıyor");
                return {};
            }
            if (watch_changed(watch, run.watch_generation)) return {};
            if (mic_device_id(sh) != run.chosen_id) {
                base::logf("{}: mikrofon seçimi değişti", target.prefix);
                return {};
            }
        }
        // The block: what the stream's wake-up asks for. A microphone that
        // went away is told after it, off the block.
        base::Status captured;
        {
            const base::RealTimeBlock block;
            std::span<const float> heard = run.capture;
            if (run.mic) {
                captured = capture_packets(run);
                // The voice step runs on this thread only without the worker.
                const bool stepped =
                    captured && !run.work && cable_voice_block(pump, run.capture, run.mono);
                if (captured && run.work) heard = voice_through_worker(pump, run);
                if (stepped) {
                    cpu.reset();
                    cpu_asked = false;
                } else if (captured && !cpu_asked) {
                    cpu_asked = true;
                    if (auto joined = audio::SharedCpuGuard::enter())
                        cpu.emplace(std::move(*joined));
                }
            }
            if (captured) {
                const bool split =
                    run.sounds != nullptr && !sh.route.block_voice.load(std::memory_order_acquire);
                TULMO_CHECK(split ? render_sounds(pump, run, target) : end_sounds(run));
                if (run.mic) {
                    TULMO_CHECK(push_voice(pump, run, target, split, heard));
                } else if (!split) {
                    TULMO_CHECK(pull_sounds(pump, run, target));
                }
            }
        }
        if (!captured) {
            base::logf("{}: mikrofon koptu ({}), yeniden açılıyor", target.prefix,
                       captured.error().text());
            return {};
        }
    }
}

constexpr std::uint32_t kRouteStreamFlags =
    audio::kStreamAutoConvertPcm | audio::kStreamSrcDefaultQuality;

// The sounds' stream on the run's endpoint, signalling the run's event.
base::Status open_sounds_stream(RouteRun& run, audio::Endpoint& endpoint) {
    run.sounds_client = TULMO_TRY(endpoint.activate_audio_client());
    TULMO_CHECK(run.sounds_client->initialize(
        kRouteStreamFlags | audio::kStreamServerPadding | audio::kStreamEventCallback,
        kSoundsBufferHns, audio::WaveFormat{kCableRate, 2}));
    TULMO_CHECK(run.sounds_client->set_event_handle(run.event));
    run.sounds_frames = TULMO_TRY(run.sounds_client->buffer_size());
    run.sounds = TULMO_TRY(run.sounds_client->render_client());
    return {};
}

// Opens the endpoint and the microphone for one run; a missing endpoint
// fails with its own text and sets `missing`.
base::Status open_run(MicPump& pump, RouteRun& run, const RenderTarget& target, MicWatch& watch,
                      audio::Clock& clock, audio::EndpointPtr& endpoint, bool& missing) {
    MicShared& sh = *pump.shared;
    auto e = TULMO_TRY(audio::backend().create_enumerator());
    auto found = find_route_output(*e, target.cable);
    if (!found) {
        missing = true;
        return base::fail(target.cable ? "VB-Cable bulunamadı (\"CABLE Input\" çıkışı yok)"
                                       : "Tulmo sanal mikrofonu bulunamadı (\"tulmo_mic_sink\" "
                                         "çıkışı yok)");
    }
    endpoint = *found;
    run.endpoint_id = TULMO_TRY(endpoint->id());
    run.event = clock.create_event();

    run.chosen_id = mic_device_id(sh);
    std::optional<std::string> mic_id;
    if (auto mic = pick_mic_device(*e, run.chosen_id)) {
        if (auto id = (*mic)->id(); id) mic_id = *id;
        auto opened = open_mic_capture(std::move(*mic), run.event);
        if (opened) {
            run.mic = std::move(*opened);
        } else {
            base::logf("{}: mikrofon açılamadı, yalnız sesler gidecek: {}", target.prefix,
                       opened.error().text());
        }
    } else {
        base::logf("{}: gerçek mikrofon bulunamadı, yalnız sesler gidecek", target.prefix);
    }
    // The microphone tried counts as in use, so that one that cannot be
    // opened is not reopened (and logged) every second.
    run.watch_generation =
        set_watch_devices(watch, run.chosen_id, mic_id, run.endpoint_id, target.cable);

    // With a microphone its packets pace the voice's output; without one the
    // output's own requests do.
    run.client = TULMO_TRY(endpoint->activate_audio_client());
    const std::uint32_t flags = kRouteStreamFlags | audio::kStreamServerPadding |
                                (run.mic ? 0u : audio::kStreamEventCallback);
    if (auto st = run.client->initialize(flags, kCableBufferHns, audio::WaveFormat{kCableRate, 2});
        !st) {
        return base::fail(st.error().context(target.cable
                                                 ? "kablo IAudioClient::Initialize"
                                                 : "sanal mikrofon IAudioClient::Initialize"));
    }
    if (!run.mic) TULMO_CHECK(run.client->set_event_handle(run.event));
    run.frames = TULMO_TRY(run.client->buffer_size());
    run.render = TULMO_TRY(run.client->render_client());
    if (auto st = open_sounds_stream(run, *endpoint); !st) {
        run.sounds_client.reset();
        run.sounds = nullptr;
        base::logf("{}: seslerin akışı açılamadı, sesler sesle aynı akışta gidecek: {}",
                   target.prefix, st.error().text());
    }
    std::uint32_t packet = kCableRate / 100;
    if (run.mic) {
        if (auto hns = run.mic->client->stream_latency(); hns && *hns > 0)
            packet = std::uint32_t(std::uint64_t(*hns) * kCableRate / 10'000'000);
    }
    run.level = voice_level_new(packet, run.frames);

    // 48000 samples: a second of stereo per loop pass is far beyond what a
    // 20 ms buffer delivers, so the run never grows these.
    run.capture.reserve(48000);
    run.mono.reserve(24000);
    run.stretched.reserve(48000 + 2 * 800);
    run.work = run.mic ? pump.work.get() : nullptr;
    if (run.work) {
        run.processed.assign(24000, 0.0f);
        run.heard.reserve(48000);
    }
    const std::size_t bus = std::size_t(std::max(run.frames, run.sounds_frames)) * 2;
    run.bus_a.assign(bus, 0.0f);
    run.bus_b.assign(bus, 0.0f);
    TULMO_CHECK(run.client->start());
    if (run.sounds_client) TULMO_CHECK(run.sounds_client->start());
    return {};
}

// One run: open, loop, release (steps of a run in order).
base::Status route_run(MicPump& pump, RenderRouteState& state, const RenderTarget& target,
                       const base::QuitFlag& quit, audio::Clock& clock, bool& missing) {
    MicShared& sh = *pump.shared;
    RouteRun run;
    audio::EndpointPtr endpoint;
    TULMO_CHECK(open_run(pump, run, target, *state.watch, clock, endpoint, missing));
    const std::string name = endpoint->friendly_name().value_or(run.endpoint_id);
    // The server's buffer of the voice's output (the route keeps its own
    // level within the endpoint buffer).
    const std::int64_t latency_ms = run.client->stream_latency().value_or(0) / audio::kHnsPerMs;
    base::logf("{}: {} ← {} ({} ms tampon)", target.prefix, name,
               run.mic ? run.mic->name : std::string("mikrofon yok"), latency_ms);
    state.last_error.clear();
    set_mic_output_format(sh, MicFormat{kCableRate, 2});
    sh.route.route_state.store(std::uint8_t(MicRouteState::Live), std::memory_order_release);
    run.next_check = clock.now_ms() + kDeviceCheckMs;

    set_mic_route_wake(sh, run.event);
    auto st = cable_render_loop(pump, run, target, *state.watch, quit, clock);
    set_mic_route_wake(sh, nullptr);
    if (run.work) run.work->end();
    (void)run.client->stop();
    if (run.sounds_client) (void)run.sounds_client->stop();
    if (run.level.dropped_frames > 0 || run.level.missing_frames > 0) {
        base::logf("{}: saat düzeltmesi — atılan {} frame, eksik {} frame", target.prefix,
                   run.level.dropped_frames, run.level.missing_frames);
    }
    if (run.level.stretched_frames > 0) {
        base::logf("{}: saat düzeltmesi — esnetilen {} frame", target.prefix,
                   run.level.stretched_frames);
    }
    if (run.mic) (void)run.mic->client->stop();
    return st;
}

void run_render_route(MicPump& pump, RenderRouteState& state, const base::QuitFlag& quit,
                      const RenderTarget& target) {
    MicShared& sh = *pump.shared;
    audio::Clock& clock = audio::backend().clock();
    auto keep_going = [&] { return target.keep_going(sh); };
    while (!quit.is_set() && target.keep_going(sh)) {
        if (!state.watch) {
            auto watch = std::make_shared<MicWatch>();
            if (auto st = start_mic_watch(watch); !st) {
                base::logf("mikrofon izleyicisi: {}", st.error().text());
                drain_mixer_for(pump.mixer, clock, quit, keep_going);
                continue;
            }
            state.watch = std::move(watch);
        }
        bool missing = false;
        if (auto st = route_run(pump, state, target, quit, clock, missing); !st) {
            std::string text = st.error().text();
            if (text != state.last_error) {
                base::logf("{}: {}", target.prefix, text);
                state.last_error = std::move(text);
            }
            const MicRouteState failed = target.cable ? MicRouteState::NoCable
                                         : missing    ? MicRouteState::NoApo
                                                      : MicRouteState::Idle;
            sh.route.route_state.store(std::uint8_t(failed), std::memory_order_release);
            // Nothing is rendered now: the voice state must not keep saying
            // "active" from the run that ended (with the settings of now).
            sync_voice_chain(pump.voice, sh);
            const bool wanted = mic_signal_wanted(pump);
            set_voice_state(sh, !wanted                          ? VoiceChangerState::Off
                                : failed == MicRouteState::NoApo ? VoiceChangerState::NoApo
                                                                 : VoiceChangerState::Waiting);
            drain_mixer_for(pump.mixer, clock, quit, keep_going);
        }
        clear_watch_devices(*state.watch);
    }
}

}  // namespace

bool cable_voice_block(MicPump& pump, std::vector<float>& capture, std::vector<float>& mono) {
    if (!voice_wanted_now(pump)) return false;
    to_mono(capture, mono);
    if (voice_step(pump, mono))
        for (std::size_t i = 0; i < mono.size(); ++i) capture[2 * i] = capture[2 * i + 1] = mono[i];
    return true;
}

void cable_render_block(MicPump& pump, std::span<const float> voice, std::span<float> bus_a,
                        std::span<float> bus_b, std::span<float> out) {
    const bool fed = engine::mixer_render(pump.mixer, bus_a, bus_b);
    const bool skip_mic = fed && pump.shared->route.block_voice.load(std::memory_order_acquire);
    const std::size_t heard = skip_mic ? 0 : std::min(voice.size(), out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float v = i < heard ? voice[i] : 0.0f;
        out[i] = std::clamp(bus_a[i] + v, -1.0f, 1.0f);
    }
}

void cable_voice_only(std::span<const float> voice, std::span<float> out) {
    const std::size_t n = std::min(voice.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = std::clamp(voice[i], -1.0f, 1.0f);
    std::fill(out.begin() + std::ptrdiff_t(n), out.end(), 0.0f);
}

void drain_mixer_for(engine::Mixer& mixer, audio::Clock& clock, const base::QuitFlag& quit,
                     const std::function<bool()>& keep_going) {
    const std::int64_t deadline = clock.now_ms() + 1000;
    std::vector<float> a(kMixerBlockSamples, 0.0f), b(kMixerBlockSamples, 0.0f);
    while (clock.now_ms() < deadline && !quit.is_set() && keep_going()) {
        engine::mixer_render(mixer, a, b);
        clock.sleep_ms(10);
    }
}

void run_safe_mode(MicPump& pump, RenderRouteState& state, const base::QuitFlag& quit) {
    const RenderTarget target{true, "güvenli mod", [](MicShared& sh) {
                                  return sh.route.use_cable.load(std::memory_order_acquire);
                              }};
    run_render_route(pump, state, quit, target);
}

void run_virtual_mic_route(MicPump& pump, RenderRouteState& state, const base::QuitFlag& quit) {
    const RenderTarget target{false, "sanal mikrofon", [](MicShared& sh) {
                                  return !sh.route.use_cable.load(std::memory_order_acquire) &&
                                         !sh.route.feed_path.load(std::memory_order_acquire);
                              }};
    run_render_route(pump, state, quit, target);
}

void stop_render_route(RenderRouteState& state) {
    if (state.watch) stop_mic_watch(*state.watch);
}

}  // namespace tulmo::core
