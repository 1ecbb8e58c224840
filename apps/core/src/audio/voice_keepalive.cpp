/*
 * Keeps the microphone open on a detached thread while the caller wants it, and tries again after
 * growing pauses when the session ends by itself. ensure_voice_keepalive is built for repeated
 * calls: each one starts a session, leaves it alone or releases it, without waiting for the
 * thread. The two sides signal through two shared flags, `stop` towards the thread and `ended`
 * back from it.
 */
#include "audio/voice_keepalive.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/log.h"
#include "base/thread.h"

#include "audio/cable_endpoints.h"
#include "audio/devices.h"

namespace tulmo::core {
namespace {

namespace audio = platform::audio;

std::int64_t monotonic_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The real microphone, captured at the routes' format and discarded.
class MicSession final : public KeepAliveSession {
  public:
    explicit MicSession(MicCapture c) : m_capture(std::move(c)) {}
    ~MicSession() override {
        if (m_capture.client) (void)m_capture.client->stop();
    }
    bool drain() override {
        auto n = m_capture.capture->next_packet_size();
        if (!n) return false;
        if (*n == 0) {
            // An empty queue is no failure; the sleep keeps the caller's loop from spinning and
            // lets it look at `stop` again soon.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return true;
        }
        auto packet = m_capture.capture->get_buffer();
        if (!packet) return false;
        return m_capture.capture->release_buffer(*n).has_value();
    }

  private:
    MicCapture m_capture;
};

base::Result<std::unique_ptr<KeepAliveSession>> open_real_microphone() {
    std::optional<std::string> id;
    if (auto devices = scan_mic_endpoints(false); devices) {
        for (const DeviceInfo& d : *devices)
            if (d.apo) {
                id = d.id;
                break;
            }
    }
    auto e = audio::backend().create_enumerator();
    if (!e) return base::fail(std::move(e).error());
    auto device = pick_mic_device(**e, id);
    if (!device) return base::fail("mikrofon bulunamadı");
    auto capture = init_mic_client(**device);
    if (!capture) return base::fail(std::move(capture).error());
    return std::make_unique<MicSession>(std::move(*capture));
}

std::int64_t now(const VoiceKeepAlive& k) { return k.clock ? k.clock() : monotonic_ms(); }

void release(VoiceKeepAlive& k, bool log) {
    if (!k.running) return;
    // Signals without joining, so the thread may still hold the microphone when this returns. It
    // has its own references to the flags, so dropping ours is fine.
    k.running->stop->store(true, std::memory_order_release);
    k.running.reset();
    if (log) base::log_line("ses değiştirici: mikrofon bırakıldı");
}

}  // namespace

VoiceKeepAlive::VoiceKeepAlive() : next_attempt_ms(monotonic_ms()) {}
VoiceKeepAlive::~VoiceKeepAlive() { release(*this, false); }

void keep_microphone_open(const std::shared_ptr<std::atomic<bool>>& stop, bool log,
                          const KeepAliveOpener& opener) {
    auto session = opener ? opener() : open_real_microphone();
    if (!session) {
        if (log) base::logf("ses değiştirici: mikrofon açılamadı: {}", session.error().text());
        return;
    }
    // Catches a stop that came while the microphone was being opened; leaving destroys the
    // session.
    if (stop->load(std::memory_order_acquire)) return;
    if (log) base::log_line("ses değiştirici: mikrofon laboratuvar için açık tutuluyor");
    while (!stop->load(std::memory_order_acquire))
        if (!(*session)->drain()) break;
}

void ensure_voice_keepalive(VoiceKeepAlive& k, bool wanted) {
    if (!wanted) {
        release(k, true);
        // `next_attempt_ms` stays as it is, so switching off and on again within a pause still
        // waits it out.
        k.failures = 0;
        return;
    }
    if (k.running) {
        if (!k.running->ended->load(std::memory_order_acquire)) return;
        k.running.reset();
        // A session that ended by itself counts as a failure however long it ran.
        if (k.failures < UINT32_MAX) ++k.failures;
    }
    const std::int64_t t = now(k);
    if (t < k.next_attempt_ms) return;
    // 3 s doubled per failure: none gives 3, one gives 6, four give 48, five or more give 96, cut
    // to 60. Capping the shift at 5 keeps a large count from overflowing it.
    const std::int64_t pause_s =
        std::min<std::int64_t>(3LL << std::min<std::uint32_t>(k.failures, 5), 60);
    k.next_attempt_ms = t + pause_s * 1000;
    VoiceKeepAliveThread th{std::make_shared<std::atomic<bool>>(false),
                            std::make_shared<std::atomic<bool>>(false)};
    // Attempts after a failure stay silent, so a microphone that remains absent does not fill the
    // log.
    const bool log = k.failures == 0;
    auto started = base::Thread::spawn_detached(
        "tulmo-voice-keepalive", [stop = th.stop, ended = th.ended, log, opener = k.opener] {
            keep_microphone_open(stop, log, opener);
            // Set once the session is destroyed, so the next attempt does not overlap this one's
            // capture.
            ended->store(true, std::memory_order_release);
        });
    if (started) k.running = std::move(th);
}

}  // namespace tulmo::core
