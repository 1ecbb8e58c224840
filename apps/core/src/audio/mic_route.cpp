#include "audio/mic_route.h"

#include <optional>

#include "base/log.h"
#include "base/rt_block.h"
#include "feed/feed.h"
#include "feed/tap.h"
#include "platform/audio/backend.h"

#include "audio/cable_route.h"
#include "audio/mic_pump.h"
#include "audio/mic_shared.h"
#include "audio/speaker.h"

namespace tulmo::core {

namespace {

constexpr std::int64_t kRetryMs = 1000;

struct RouteThread {
    MicPump pump;
    base::QuitFlag quit;
    platform::audio::Clock& clock;
    std::optional<feed::FeedSection> feed;
    std::optional<feed::TapReader> tap;
    std::int64_t next_feed_ms = 0;
    std::int64_t next_tap_ms = 0;
    RenderRouteState render;
};

void open_sections(RouteThread& t, std::int64_t elapsed, bool wanted) {
    if (!t.feed && elapsed >= t.next_feed_ms) {
        if (auto f = feed::feed_open_or_create(); f) {
            base::logf("mikrofon: APO bölümüne bağlanıldı ({})",
                       f->created_by_core() ? "core oluşturdu" : "APO oluşturmuş");
            t.feed.emplace(std::move(*f));
            // A previous core may have died with its bits set, and the
            // section outlives it: start from a clean word and unity gain.
            mic_pump_release_flags(t.pump, *t.feed);
            t.feed->set_mic_gain(1.0f);
            t.pump.last_gain_sent = 1.0f;
        } else {
            t.next_feed_ms = elapsed + kRetryMs;
        }
    }
    if (wanted && !t.tap && elapsed >= t.next_tap_ms) {
        if (auto tap = feed::tap_open(); tap) {
            base::log_line("ses değiştirici: dinleme halkasına bağlanıldı");
            t.tap.emplace(std::move(*tap));
        } else {
            t.next_tap_ms = elapsed + kRetryMs;
        }
    }
}

void enter_safe_mode(RouteThread& t) {
    if (t.feed && t.pump.replace_set) {
        t.feed->set_replace(false);
        t.pump.replace_set = false;
    }
    base::log_line("mikrofon: güvenli mod (VB-Cable)");
    ensure_voice_keepalive(t.pump.voice.keepalive, false);
    run_safe_mode(t.pump, t.render, t.quit);
    set_mic_output_format(*t.pump.shared, std::nullopt);
    t.pump.resampler.reset();
    base::log_line("mikrofon: otomatik mod (APO)");
}

void route_loop(RouteThread& t) {
    MicShared& sh = *t.pump.shared;
    const std::int64_t start = t.clock.now_ms();
    for (;;) {
        if (t.quit.is_set()) break;
        if (sh.route.use_cable.load(std::memory_order_acquire)) {
            enter_safe_mode(t);
            continue;
        }
        if (!sh.route.feed_path.load(std::memory_order_acquire)) {
            run_virtual_mic_route(t.pump, t.render, t.quit);
            set_mic_output_format(sh, std::nullopt);
            continue;
        }
        const std::int64_t elapsed = t.clock.now_ms() - start;
        const bool wanted = mic_signal_wanted(t.pump);
        open_sections(t, elapsed, wanted);
        const bool keep_alive = t.pump.voice.settings.monitor ||
                                sh.voice.meter_wanted.load(std::memory_order_acquire) ||
                                sh.voice.analysis_running.load(std::memory_order_acquire) ||
                                (wanted && !t.feed);
        ensure_voice_keepalive(t.pump.voice.keepalive, keep_alive);
        {
            const base::RealTimeBlock block;
            mic_pump_tick(t.pump, t.feed ? &*t.feed : nullptr, t.tap ? &*t.tap : nullptr,
                          t.clock.now_ms() - start);
        }
        const bool live = sh.route.route_state.load(std::memory_order_acquire) ==
                          std::uint8_t(MicRouteState::Live);
        // The component takes a call's frames every few milliseconds; a live
        // modifier path must refill sooner than the adding path's 30 ms.
        t.clock.sleep_ms(live ? (t.pump.modifier_active ? 1 : 2) : 10);
    }
    if (t.feed) mic_pump_release_flags(t.pump, *t.feed);
    t.tap.reset();
    t.feed.reset();
    stop_render_route(t.render);
}

}  // namespace

void mic_route_thread_main(engine::Mixer mixer, std::shared_ptr<MicShared> shared,
                           base::QuitFlag quit) {
    platform::audio::Clock& clock = platform::audio::backend().clock();
    auto attached = clock.attach();
    RouteThread t{MicPump(std::move(mixer), std::move(shared)), std::move(quit), clock};
    // Started before the first block (and before this thread's own priority
    // rises), so that it starts with ordinary scheduling and nothing of a
    // block's.
    if (auto work = VoiceWork::start(t.pump, clock); work) {
        t.pump.work = std::move(*work);
    } else {
        base::logf(
            "ses değiştirici: iş parçacığı başlatılamadı, ses bu iş parçacığında işlenecek: {}",
            work.error().text());
    }
    // The voice goes out as each microphone packet comes in: the thread must
    // not wait behind ordinary work.
    auto priority = enter_pro_audio_mmcss();
    route_loop(t);
    t.pump.work.reset();
}

base::Result<base::Thread> spawn_mic_thread(engine::Mixer mixer, std::shared_ptr<MicShared> shared,
                                            base::QuitFlag quit) {
    // The mixer moves into the thread through a shared holder: the body is a
    // copyable function.
    auto holder = std::make_shared<engine::Mixer>(std::move(mixer));
    // The chains this thread runs are built on a thread of their own, started
    // before its first block asks for one.
    start_voice_prep(shared);
    auto thread = base::Thread::spawn(
        "tulmo-mic", [holder, shared = std::move(shared), quit = std::move(quit)]() mutable {
            mic_route_thread_main(std::move(*holder), std::move(shared), std::move(quit));
        });
    if (!thread) {
        return base::fail(thread.error().context("mikrofon iş parçacığı başlatılamadı"));
    }
    return std::move(*thread);
}

}  // namespace tulmo::core
