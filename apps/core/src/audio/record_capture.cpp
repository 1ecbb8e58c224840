/*
 * Opens an audio source, reads it in a polling loop and feeds the replay ring and the recording in
 * RecorderShared. recorder_thread_main runs the loop and reports how it ended; single_source_loop
 * opens the source, lets read_source drain it and opens it again after a failure or a change of
 * device or application. fill_reopen_gap puts silence in place of the time away, so both stores
 * keep step with the clock. Capture from both sides at once is handed to combined_capture_loop.
 * The ring lock and the recording lock are taken one after the other, never together.
 */
#include "audio/record_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"

#include "audio/record_mix.h"

namespace tulmo::core {

namespace pa = platform::audio;
using base::Error;

namespace {

constexpr std::int64_t kMs = 1'000'000;  // ns
// The read loop's poll: every waiting packet is drained in one pass.
constexpr std::int64_t kPollMs = 10;
// A lost source is tried again this often, in 10 ms steps so that a stop is
// seen quickly.
constexpr int kReopenSteps = 50;
// Loopback streams deliver nothing while nothing plays: after this long
// without data, silence is written so the buffer keeps wall-clock time.
constexpr std::int64_t kLoopbackGapNs = 60 * kMs;
constexpr std::int64_t kLevelNs = 100 * kMs;
constexpr std::int64_t kCheckNs = 2000 * kMs;
// The silence put into a recording after an outage is at most a minute.
constexpr double kMaxGapSecs = 60.0;
// Stream buffer: 200 ms, in 100 ns units.
constexpr std::int64_t kBufferHns = 200 * pa::kHnsPerMs;
// Application streams are opened at this fixed rate; endpoint streams take the rate of the
// device's mix format.
constexpr std::uint32_t kAppRate = 48000;

bool is_loopback(RecordSource s) {
    return s == RecordSource::Speaker || s == RecordSource::App || s == RecordSource::AllExcept;
}

// The order is fixed by the audio API: initialize, get the capture client, then start. Only an
// initialize failure is wrapped in the caller's text; later errors pass through as they are. The
// source is complete, rate included, only on success.
std::expected<CaptureSource, CaptureFailure> start_stream(CaptureSource src, std::uint32_t flags,
                                                          std::uint32_t rate,
                                                          const char* init_error) {
    if (auto r = src.audio_client->initialize(flags, kBufferHns, pa::WaveFormat{rate, 2}); !r)
        return std::unexpected(Error(init_error, r.error().text()));
    auto cc = src.audio_client->capture_client();
    if (!cc) return std::unexpected(cc.error());
    src.capture_client = *cc;
    if (auto r = src.audio_client->start(); !r) return std::unexpected(r.error());
    src.rate = rate;
    return src;
}

std::expected<CaptureSource, CaptureFailure> open_endpoint_source(
    RecordSource source, const std::optional<std::string>& device) {
    auto enumerator = pa::backend().create_enumerator();
    if (!enumerator) return std::unexpected(enumerator.error());
    pa::DeviceEnumerator& e = **enumerator;
    const bool mic = source == RecordSource::Mic;
    pa::EndpointPtr endpoint;
    // The stored device counts for the microphone only; other sources use the default output.
    if (mic && device) {
        // A stored endpoint that is gone or unplugged gives way to the default.
        if (auto ep = e.get_device(*device); ep) {
            if (auto st = (*ep)->state(); st && *st == pa::kStateActive) endpoint = *ep;
        }
    }
    if (!endpoint) {
        auto def =
            e.default_endpoint(mic ? pa::Flow::Capture : pa::Flow::Render, pa::Role::Console);
        if (!def)
            return std::unexpected(
                Error(mic ? "mikrofon yok" : "çıkış cihazı yok", def.error().text()));
        endpoint = *def;
    }
    CaptureSource src;
    src.name = endpoint->friendly_name().value_or("");
    auto client = endpoint->activate_audio_client();
    if (!client) return std::unexpected(client.error());
    src.audio_client = std::move(*client);
    auto mix = src.audio_client->mix_format();
    if (!mix) return std::unexpected(mix.error());
    // Stereo is requested whatever the device's channel count, so the stream has to be allowed to
    // convert. The loopback flag added below is what lets an output device be read as a source.
    std::uint32_t flags = pa::kStreamAutoConvertPcm | pa::kStreamSrcDefaultQuality;
    if (!mic) flags |= pa::kStreamLoopback;
    if (auto id = endpoint->id()) src.id = *id;
    return start_stream(std::move(src), flags, mix->sample_rate, "yakalama başlatılamadı");
}

std::expected<CaptureSource, CaptureFailure> open_app_source(
    RecordSource source, const std::optional<std::string>& device) {
    if (!device || device->empty()) return std::unexpected(Error("uygulama seçilmedi"));
    const std::string display = app_display_name(*device);
    const auto pid = find_app_process(*device);
    // No process is not an ordinary error for App: the distinct AppNotRunning result makes the
    // capture loop wait, even if nothing has been opened yet.
    if (!pid) {
        if (source == RecordSource::App)
            return std::unexpected(CaptureFailure(AppNotRunning{display}));
        // Everything but an application that is not running is everything:
        // the headphones, until it starts.
        auto speaker = open_endpoint_source(RecordSource::Speaker, std::nullopt);
        // The prefix tells app_target_changed that this is the default output and not a process,
        // while the rest still allows a comparison with the current default.
        if (speaker && speaker->id) speaker->id = "fallback:" + *speaker->id;
        return speaker;
    }
    const bool include = source == RecordSource::App;
    auto client = capture_app_audio(*pid, include);
    if (!client) return std::unexpected(client.error());
    CaptureSource src;
    src.audio_client = std::move(*client);
    src.name = include ? display : fmt::format("Her şey ({} hariç)", display);
    // Must keep the same form as the text built in app_target_changed, which compares the two as
    // strings.
    src.id = fmt::format("pid:{}", *pid);
    return start_stream(
        std::move(src),
        pa::kStreamLoopback | pa::kStreamAutoConvertPcm | pa::kStreamSrcDefaultQuality, kAppRate,
        "uygulama sesi yakalanamadı");
}

// What one capture attempt keeps between reopenings.
struct LoopState {
    bool opened_before = false;
    bool last_attempt_failed = false;
    // Capture clock, ns: the time up to which the stores have been fed. Both the loopback silence
    // and the gap after a reopening are measured from it.
    std::int64_t last_data = 0;
    std::vector<float> chunk;
    float peak = 0.0f;
    std::int64_t last_level = 0;
    std::int64_t last_check = 0;
};

double secs(std::int64_t ns) { return double(ns) / 1e9; }

}  // namespace

void record_capture_block(RecorderShared& sh, std::span<const float> chunk, std::uint32_t rate,
                          float& peak) {
    if (chunk.empty()) return;
    // Keeps the maximum over several passes; read_source publishes and clears it.
    peak = std::max(peak, peak_of(chunk));
    {
        std::lock_guard lock(sh.ring_lock);
        sh.replay_ring.write(chunk);
    }
    append_recording(sh, chunk, rate);
}

namespace {

// Silence for the time the source was away, at the new rate. A ring whose
// rate changed is rebuilt for the new rate instead (its content would be
// read at the wrong speed).
void fill_reopen_gap(RecorderShared& sh, const LoopState& st, std::uint32_t prev_rate,
                     std::uint32_t rate, std::int64_t now) {
    // Clamped because a negative gap could not be converted to a sample count.
    const double gap = std::max(0.0, secs(now - st.last_data));
    {
        std::lock_guard lock(sh.ring_lock);
        ReplayRing& ring = sh.replay_ring;
        if (ring.length() > 0) {
            if (prev_rate != 0 && prev_rate != rate) {
                // The ring keeps its duration in whole seconds: 2,646,000 samples at 44100 Hz are
                // 30 s, which become 2,880,000 samples at 48000 Hz.
                const std::size_t whole_secs = ring.length() / (std::size_t(prev_rate) * 2);
                ring = ReplayRing::zeroed(whole_secs * rate * 2);
            } else {
                // Rounding to whole frames before doubling keeps left and right in their places.
                // The count is then capped at the ring's length, since more silence would only
                // overwrite itself.
                const std::size_t n = 2 * std::size_t(std::floor(double(rate) * gap));
                ring.write_zeros(std::min(ring.length(), n));
            }
        }
    }
    static const std::vector<float> zeros(9600, 0.0f);
    std::lock_guard lock(sh.recording_lock);
    if (!sh.recording) return;
    // A recording may have begun while the source was away, and must not get silence from before
    // its start. Away for 10 s with a recording started 4 s ago gives 4 s; away for 90 s with an
    // older recording gives 60 s.
    const double g =
        std::min({gap, std::max(0.0, secs(now - sh.recording->started_ns)), kMaxGapSecs});
    std::size_t n = 2 * std::size_t(std::floor(double(rate) * g));
    // In pieces: a minute of silence needs no minute-long buffer.
    while (n > 0) {
        const std::size_t k = std::min(n, zeros.size());
        // Goes through append_samples so that the silence is converted to the recording's rate and
        // obeys its limit, like captured sound.
        append_samples(*sh.recording, std::span(zeros).first(k), rate);
        n -= k;
    }
}

// Whether the target application has changed since `src` was opened.
bool app_target_changed(const CaptureSource& src, const std::optional<std::string>& device) {
    std::optional<std::string> wanted;
    if (device && !device->empty())
        if (auto pid = find_app_process(*device)) wanted = fmt::format("pid:{}", *pid);
    // An application source gets its pid as id, so a missing id means the fallback output: reopen
    // once the application runs.
    if (!src.id) return wanted.has_value();
    // Still on the fallback and the application still absent: only a new default output matters.
    // The 9 skips the prefix, and a default that cannot be read counts as no change.
    if (src.id->starts_with("fallback:") && !wanted) {
        const auto def = default_endpoint_id(false);
        return def && *def != src.id->substr(9);
    }
    // A process source whose process is gone has to be reopened, which leads to waiting or to the
    // fallback.
    if (!wanted) return true;
    return *wanted != *src.id;
}

// Reads `src` until the stop flag (nothing), a change that asks for a
// reopening (nothing) or a failure (its error).
std::optional<Error> read_source(RecorderShared& sh, const std::atomic<bool>& stop,
                                 RecordSource source, const std::optional<std::string>& device,
                                 CaptureSource& src, LoopState& st, pa::Clock& clock) {
    // A microphone chosen by id does not follow changes of the default device.
    const bool follow_default =
        source == RecordSource::Speaker || (source == RecordSource::Mic && !device);
    const bool app = source == RecordSource::App || source == RecordSource::AllExcept;
    for (;;) {
        if (stop.load()) return std::nullopt;
        st.chunk.clear();
        bool took = false;
        for (;;) {
            auto size = src.capture_client->next_packet_size();
            if (!size) return size.error();
            if (*size == 0) break;
            auto packet = src.capture_client->get_buffer();
            if (!packet) return packet.error();
            const std::size_t n = std::size_t(packet->frames) * 2;
            // A packet flagged silent still takes up time, so its frames are written as zeros and
            // its data is not read.
            if ((packet->flags & pa::kBufferSilent) || !packet->data)
                st.chunk.insert(st.chunk.end(), n, 0.0f);
            else
                st.chunk.insert(st.chunk.end(), packet->data, packet->data + n);
            if (auto r = src.capture_client->release_buffer(packet->frames); !r) return r.error();
            took = true;
        }
        std::int64_t now = clock.now_ns();
        if (took) st.last_data = now;
        // Left out for the microphone: only loopback sources are expected to go quiet without
        // delivering packets.
        if (!took && is_loopback(source) && now - st.last_data >= kLoopbackGapNs) {
            // At 44100 Hz, 65 ms is 2866.5 frames, so 2866 are written and last_data moves by
            // 64,988,662 ns. The 11,338 ns left over count towards the next silence; setting
            // last_data to now would lose them each time.
            const auto frames = std::uint64_t(secs(now - st.last_data) * src.rate);
            st.chunk.insert(st.chunk.end(), std::size_t(frames) * 2, 0.0f);
            // Exactly the frames written: the remainder carries to the next pass.
            st.last_data += std::int64_t(frames * 1'000'000'000 / src.rate);
        }
        record_capture_block(sh, st.chunk, src.rate, st.peak);
        // Publishes the highest peak since the last update, so a short sound between two updates
        // still shows.
        if (now - st.last_level >= kLevelNs) {
            sh.level.store(st.peak);
            st.peak = 0.0f;
            st.last_level = now;
        }
        if ((follow_default || app) && now - st.last_check >= kCheckNs) {
            st.last_check = now;
            if (follow_default) {
                const auto def = default_endpoint_id(source == RecordSource::Mic);
                // Returning nothing while the stop flag is clear makes single_source_loop open the
                // source again at once, without the retry wait.
                if (def && (!src.id || *src.id != *def)) {
                    base::log_line("kaydedici: varsayılan cihaz değişti, yenisine geçiliyor");
                    return std::nullopt;
                }
            } else if (app_target_changed(src, device)) {
                base::log_line("kaydedici: hedef uygulama değişti, yakalama yeniden kuruluyor");
                return std::nullopt;
            }
        }
        clock.sleep_ms(kPollMs);
    }
}

base::Status single_source_loop(RecorderShared& sh, const std::atomic<bool>& stop,
                                RecordSource source, const std::optional<std::string>& device) {
    pa::Clock& clock = pa::backend().clock();
    // Held until the function returns, so it covers each use of the clock in the loop.
    const auto attached = clock.attach();
    LoopState st;
    while (!stop.load()) {
        std::optional<CaptureFailure> failure;
        auto src = open_capture_source(source, device);
        if (src) {
            sh.reconnecting.store(false);
            sh.waiting_for_app.store(false);
            // The exchange also yields the rate the ring was filled at, which fill_reopen_gap
            // needs to decide between silence and a rebuild.
            const std::uint32_t prev_rate = sh.capture_rate.exchange(src->rate);
            sh.set_label(src->name);
            sh.set_error(std::nullopt);
            const std::int64_t now = clock.now_ns();
            if (st.opened_before) {
                fill_reopen_gap(sh, st, prev_rate, src->rate, now);
                base::log_line("kaydedici: cihaz yeniden açıldı");
            }
            // Must come after fill_reopen_gap, which measures the outage from the old last_data.
            // The first device check therefore falls two seconds after opening.
            st.last_data = st.last_level = st.last_check = now;
            if (auto e = read_source(sh, stop, source, device, *src, st, clock))
                failure.emplace(*e);
            (void)src->audio_client->stop();
            // The source stays in scope to the end of this pass; without the reset, the old client
            // would be held through the wait below.
            src->audio_client.reset();
            st.opened_before = true;
        } else {
            failure.emplace(std::move(src.error()));
        }
        if (failure) {
            // A source that has never opened ends the thread with its error, so a bad start is
            // reported instead of retried. An absent application is the exception, and after a
            // first success each failure is retried.
            if (!st.opened_before && !failure->app) return std::unexpected(failure->error);
            sh.waiting_for_app.store(failure->app.has_value());
            sh.reconnecting.store(!failure->app.has_value());
            // The label shows the waiting text until the application's own name replaces it on
            // opening.
            if (failure->app) sh.set_label(failure->error.text());
            // Logged only when the pass before did not fail, so a long outage does not write a
            // line every half second.
            if (!st.last_attempt_failed)
                base::logf("kaydedici: {} — cihaz yeniden açılıyor", failure->error.text());
            // No chunks arrive while waiting, so the last level would otherwise stay on display.
            sh.level.store(0.0f);
            for (int i = 0; i < kReopenSteps && !stop.load(); ++i) clock.sleep_ms(kPollMs);
        }
        st.last_attempt_failed = failure.has_value();
    }
    return {};
}

}  // namespace

std::expected<CaptureSource, CaptureFailure> open_capture_source(
    RecordSource source, const std::optional<std::string>& device) {
    switch (source) {
        case RecordSource::Speaker:
        case RecordSource::Mic:
            return open_endpoint_source(source, device);
        case RecordSource::App:
        case RecordSource::AllExcept:
            return open_app_source(source, device);
        case RecordSource::Both:
            break;
    }
    return std::unexpected(Error("birlikte kayıt tek kaynak olarak açılamaz"));
}

// Uses the same flow and role as open_endpoint_source; a different role could report a change at
// each check. Any failing step gives nothing, which read_source takes as no change.
std::optional<std::string> default_endpoint_id(bool capture) {
    auto e = pa::backend().create_enumerator();
    if (!e) return std::nullopt;
    auto ep =
        (*e)->default_endpoint(capture ? pa::Flow::Capture : pa::Flow::Render, pa::Role::Console);
    if (!ep) return std::nullopt;
    auto id = (*ep)->id();
    if (!id) return std::nullopt;
    return *id;
}

std::optional<std::uint32_t> find_app_process(std::string_view exe_name) {
    auto snapshot = pa::backend().snapshot_processes();
    // A failed process listing looks the same as no match, so callers treat the application as not
    // running.
    if (!snapshot) return std::nullopt;
    std::vector<AppProcess> procs;
    procs.reserve(snapshot->size());
    for (auto& p : *snapshot) procs.push_back({p.pid, p.parent_pid, std::move(p.exe_name)});
    return choose_app_process(procs, exe_name);
}

base::Result<std::unique_ptr<pa::AudioClient>> capture_app_audio(std::uint32_t pid,
                                                                 bool include_tree) {
    auto client = pa::backend().activate_process_loopback(pid, include_tree);
    if (!client)
        return base::fail(Error("uygulama sesi yakalama başlatılamadı", client.error().text()));
    // Success with a null client is turned into an error here, because callers use the pointer
    // without checking it.
    if (!*client) return base::fail("uygulama sesi yakalama boş döndü");
    return std::move(*client);
}

base::Status recorder_capture_loop(RecorderShared& shared, const std::atomic<bool>& stop,
                                   RecordSource source, const std::optional<std::string>& device) {
    if (source == RecordSource::Both) return combined_capture_loop(shared, stop, device);
    return single_source_loop(shared, stop, source, device);
}

void recorder_thread_main(CaptureThreadArgs args) {
    RecorderShared& sh = *args.shared;
    if (auto r = recorder_capture_loop(sh, *args.stop, args.source, args.device); !r) {
        // Stored before `running` is cleared, so whoever sees the thread as ended can already read
        // why.
        sh.set_error(r.error().text());
        base::logf("kaydedici: {}", r.error().text());
    }
    sh.running.store(false);
    sh.level.store(0.0f);
}

CaptureRuntime capture_runtime() {
    // The same clock that the capture loop reads, because fill_reopen_gap subtracts a recording's
    // started_ns from the loop's time.
    return CaptureRuntime{[] { return pa::backend().clock().now_ns(); }, recorder_thread_main};
}

Recorder::Recorder(std::filesystem::path folder) : Recorder(std::move(folder), capture_runtime()) {}

void record_timed_probe() {
    Recorder probe{std::filesystem::path()};
    // A microphone that cannot be started ends the probe without a report; otherwise the caller is
    // blocked for the 300 ms sleep.
    if (!probe.start_recording(RecordSource::Mic, std::nullopt)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    probe.cancel_recording();
}

}  // namespace tulmo::core
