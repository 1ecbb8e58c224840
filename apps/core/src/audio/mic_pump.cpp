/*
 * Feeds the virtual microphone path tick by tick. Each tick syncs the voice settings, judges from
 * the feed whether the audio component is running, and then takes one of three ways: not live,
 * where the mixer is only kept in time; adding mode, where the feed carries sounds alone; or
 * modifier mode, where tapped voice is processed, mixed with sounds and sent in place of the
 * microphone. MicPump remembers which flags it has set on the feed, so they are written only on a
 * change, and that memory must stay in step with the feed.
 */
#include "audio/mic_pump.h"

#include <algorithm>

#include "base/clock.h"
#include "base/log.h"
#include "base/rt_log.h"

#include "audio/mic_shared.h"

namespace tulmo::core {

namespace {

// The health line leaves this real-time thread as numbers; the log thread
// writes the text.
void say_health(const MicHealthReport& h) {
    base::RtLogRecord r;
    // Runs later on the log thread, so it reads only the record. Its slots must match the filling
    // below: the counters and cushion in n[0] to n[4], the rate in n[5], and the latency, which
    // stands between cushion and rate in the report, in x[0].
    r.say = [](const base::RtLogRecord& q) {
        base::log_line(health_line(MicHealthReport{q.n[0], q.n[1], q.n[2], std::uint32_t(q.n[3]),
                                                   std::uint32_t(q.n[4]), float(q.x[0]),
                                                   std::uint32_t(q.n[5])}));
    };
    r.n = {h.starvations, h.dropped_frames, h.ai_misses, h.ai_overloads, h.cushion, h.rate};
    r.x[0] = h.latency_ms;
    (void)base::rt_log(r);
}

using feed::FeedSink;
using feed::TapSource;

void set_route_state(MicPump& p, MicRouteState s) {
    p.shared->route.route_state.store(std::uint8_t(s), std::memory_order_release);
}

// Ends the tick's work but not the pump: with no resampler the next live tick builds a new one,
// and with the modifier inactive that mode primes itself again.
void pump_failure(MicPump& p, const base::Error& e) {
    base::logf("mikrofon pompası: {}", e.text());
    p.resampler.reset();
    p.modifier_active = false;
}

// Resets only the pump's side; the flag on the feed is for the caller to clear.
void leave_modifier(MicPump& p) {
    p.modifier_active = false;
    p.mixer_ring.clear();
}

// Clears the modifier flag, then the tap flag, and leaves modifier mode.
void leave_modifier_and_tap(MicPump& p, FeedSink& feed) {
    if (p.modifier_set) {
        feed.set_modifier(false);
        p.modifier_set = false;
    }
    if (p.tap_set) {
        feed.set_tap(false);
        p.tap_set = false;
    }
    leave_modifier(p);
}

// A resampler for the component's format; false (logged) when it cannot be
// built, which ends the tick.
bool ensure_resampler(MicPump& p, std::uint32_t rate, std::uint32_t channels) {
    // A change of rate or channel count rebuilds the converter, and only a rebuild publishes the
    // format.
    if (p.resampler && p.resampler->rate() == rate && p.resampler->channels() == channels) {
        return true;
    }
    auto made = mic_resampler_new(rate, channels);
    if (!made) {
        pump_failure(p, made.error());
        return false;
    }
    p.resampler = std::move(*made);
    set_mic_output_format(*p.shared, MicFormat{rate, channels});
    return true;
}

void write_silence(MicPump& p, FeedSink& feed, std::uint32_t frames, std::uint32_t channels) {
    p.out_buffer.assign(std::size_t(frames) * channels, 0.0f);
    feed.write(p.out_buffer, channels);
}

// Adding mode: the feed carries the sounds only.
void adding_mode(MicPump& p, FeedSink& feed, std::uint32_t rate, std::uint32_t channels) {
    if (!ensure_resampler(p, rate, channels)) return;
    // Keeps 30 ms queued: at 48000 Hz that is 1440 frames. The product is taken in 64 bits so that
    // it cannot overflow.
    const std::uint32_t target = std::uint32_t(std::uint64_t(rate) * 30 / 1000);
    while (feed.buffered() < target) {
        if (!engine::mixer_render(p.mixer, p.bus_a, p.bus_b)) {
            // The silent block is discarded; the converter starts afresh
            // with the next sound.
            if (p.sound_flowing) p.resampler->reset();
            p.sound_flowing = false;
            break;
        }
        p.sound_flowing = true;
        auto converted = resample_block(*p.resampler, p.bus_a);
        if (!converted) {
            pump_failure(p, converted.error());
            return;
        }
        feed.write(*converted, channels);  // what does not fit is dropped
    }
    // Decided after the loop, because it depends on whether a sound is flowing and on what is now
    // queued.
    const bool replace = replace_wanted(p.shared->route.block_voice.load(std::memory_order_acquire),
                                        p.sound_flowing, feed.buffered());
    if (replace != p.replace_set) {
        feed.set_replace(replace);
        p.replace_set = replace;
    }
    const float gain = mic_gain_to_send(p.shared->route.mic_gain.load(std::memory_order_acquire));
    if (gain != p.last_gain_sent) {
        feed.set_mic_gain(gain);
        p.last_gain_sent = gain;
    }
}

// Modifier mode: the processed voice, mixed with the sounds, replaces the
// microphone.
void modifier_mode(MicPump& p, FeedSink& feed, std::uint32_t rate, std::uint32_t channels,
                   std::int64_t now) {
    MicShared& sh = *p.shared;
    set_voice_state(sh, VoiceChangerState::Active);
    // First tick in this mode: old mixed samples, converter state and cushion from an earlier
    // stretch are dropped.
    if (!p.modifier_active) {
        p.modifier_active = true;
        p.mixer_ring.clear();
        if (p.resampler) p.resampler->reset();
        p.cushion = 0;
        // Takes the present count as the baseline, so earlier starvations are not charged to this
        // stretch.
        p.last_starvations = feed.starvation_count();
        // 16 ms of silence first: the component reads whole calls while the
        // voice arrives tick by tick.
        write_silence(p, feed, modifier_first_silence(rate), channels);
        // Raised only after the silence is queued, so the component finds frames as soon as it
        // switches over.
        feed.set_modifier(true);
        p.modifier_set = true;
    }
    const std::uint32_t starvations = feed.starvation_count();
    if (starvations != p.last_starvations) {
        // Signed, so a counter that went backwards adds nothing to the health figures while the
        // baseline still follows it.
        const auto grown = std::int64_t(starvations) - std::int64_t(p.last_starvations);
        if (grown > 0) p.health.starvations_since += std::uint64_t(grown);
        p.last_starvations = starvations;
        // Each new starvation may add silence, trading some latency for fewer gaps; zero means the
        // cushion grows no further.
        if (const std::uint32_t add = cushion_growth(rate, p.cushion)) {
            p.cushion += add;
            write_silence(p, feed, add, channels);
        }
    }
    // The meter is read from this thread's own chain: the shared copy sits
    // behind a mutex this thread may only try.
    if (auto report = health_check(p.health, now, rate, p.cushion, [&] {
            return p.voice.chain ? p.voice.chain->meter : VoiceMeter{};
        })) {
        say_health(*report);
    }
    // Placed after the starvation and health checks, which must run even in a tick without voice.
    if (p.tap_buffer.empty()) return;
    // Too much is queued already, so this tick's voice is dropped and counted; writing it would
    // make the delay grow.
    if (feed.buffered() > modifier_latency_bound(rate, p.cushion)) {
        p.health.dropped_tap_frames += p.tap_buffer.size();
        return;
    }
    // The tap is mono: 480 voice frames for a stereo feed need 960 mixed samples.
    const std::size_t wanted = p.tap_buffer.size() * channels;
    // Blocks rarely match the tap exactly; what is left over stays in the ring for the next tick.
    // Silent blocks are pushed too, since the voice needs something to be mixed with.
    while (p.mixer_ring.size() < wanted) {
        p.last_fed_mic = engine::mixer_render(p.mixer, p.bus_a, p.bus_b);
        auto converted = resample_block(*p.resampler, p.bus_a);
        if (!converted) {
            pump_failure(p, converted.error());
            return;
        }
        p.mixer_ring.push(*converted);
    }
    // The voice is muted only while blocking is on and the last rendered block carried sound for
    // the microphone.
    const float gain = sh.route.block_voice.load(std::memory_order_acquire) && p.last_fed_mic
                           ? 0.0f
                           : mic_gain_to_send(sh.route.mic_gain.load(std::memory_order_acquire));
    mix_voice_with_sounds(p.tap_buffer, channels, gain, p.mixer_ring, p.out_buffer);
    feed.write(p.out_buffer, channels);
}

// Not live: nobody receives the feed; the mixer keeps real time.
void not_live(MicPump& p, bool wanted, VoiceChangerState code, std::int64_t now) {
    set_voice_state(*p.shared, wanted ? code : VoiceChangerState::Off);
    if (!p.drain_started) {
        p.drain_started = true;
        p.drain_start_ms = now;
        p.drain_frames = 0;
    } else {
        // Measured from the start of the stretch and not from the last tick, so rounding does not
        // add up. A clock that steps back gives zero.
        const auto due =
            std::uint64_t(std::max<std::int64_t>(0, now - p.drain_start_ms)) * kMicMixRate / 1000;
        // Renders whole blocks and throws them away, so sounds advance and end on time though
        // nobody hears them here.
        while (p.drain_frames + kMicBlockFrames <= due) {
            engine::mixer_render(p.mixer, p.bus_a, p.bus_b);
            p.drain_frames += kMicBlockFrames;
        }
    }
    if (p.sound_flowing && !p.mixer.fed_mic()) {
        p.sound_flowing = false;
        if (p.resampler) p.resampler->reset();
    }
}

}  // namespace

MicPump::MicPump(engine::Mixer mixer_in, std::shared_ptr<MicShared> shared_in)
    : voice(),
      mixer(std::move(mixer_in)),
      bus_a(kMixerBlockSamples, 0.0f),
      bus_b(kMixerBlockSamples, 0.0f),
      shared(std::move(shared_in)) {
    // Reserved up front so that ticks within this size do not allocate on the real-time thread.
    tap_buffer.reserve(kPumpBufferSamples);
    out_buffer.reserve(kPumpBufferSamples);
}

namespace {
// What wants the raw microphone besides the settings: the meter, an analysis.
bool signal_wanted_now(MicShared& sh) {
    return voice_meter_wanted(sh, base::monotonic_ms()) ||
           sh.voice.analysis_running.load(std::memory_order_acquire);
}
}  // namespace

// Reads the pump's own copy of the settings, so it belongs on the pump's thread;
// route_signal_wanted answers the same from shared atomics alone.
bool mic_signal_wanted(MicPump& p) {
    return voice_active(p.voice.settings) || p.voice.settings.monitor ||
           signal_wanted_now(*p.shared);
}

bool route_signal_wanted(MicShared& sh) {
    return sh.voice.settings_want_signal.load(std::memory_order_acquire) || signal_wanted_now(sh);
}

void mic_pump_release_flags(MicPump& p, FeedSink& feed) {
    feed.clear_core_flags();
    // Must follow the feed: a flag still remembered as set would not be sent again by later ticks.
    p.replace_set = p.tap_set = p.modifier_set = false;
    leave_modifier(p);
}

// Does one step of the pump. The feed may be null when there is none, and the tap when it is not
// available; now is in milliseconds.
void mic_pump_tick(MicPump& p, FeedSink* feed, TapSource* tap, std::int64_t now) {
    MicShared& sh = *p.shared;
    // Comes first, because the choices below read the settings it brings in.
    sync_voice_chain(p.voice, sh);
    const bool active = voice_active(p.voice.settings);
    const bool wanted = mic_signal_wanted(p);
    if (!wanted) {
        p.wanted_since.reset();
    } else if (!p.wanted_since) {
        // Marks the start of the present wish for a signal, so the silence check can measure from
        // it.
        p.wanted_since = now;
    }
    const bool silent = tap_silent(wanted, p.wanted_since, p.last_tap_ms, now);

    if (!feed) {
        set_route_state(p, MicRouteState::NoApo);
        not_live(p, wanted, VoiceChangerState::NoApo, now);
        return;
    }
    const std::uint64_t calls = feed->apo_activity();
    bool alive;
    // A changed call count proves the component is running, and so does the first count seen. An
    // unchanged one is tolerated until kApoAliveMs has passed.
    if (!p.last_apo_calls || *p.last_apo_calls != calls) {
        p.last_apo_calls = calls;
        p.apo_changed_ms = now;
        alive = true;
    } else {
        alive = now - p.apo_changed_ms < kApoAliveMs;
    }
    const auto format = feed->apo_format();
    if (!alive || !format) {
        set_route_state(p, MicRouteState::Idle);
        // Flags are withdrawn as soon as the component is idle, so it does not resume with a
        // replaced or modified microphone.
        if (p.replace_set) {
            feed->set_replace(false);
            p.replace_set = false;
        }
        leave_modifier_and_tap(p, *feed);
        not_live(p, wanted, VoiceChangerState::Waiting, now);
        return;
    }

    set_route_state(p, MicRouteState::Live);
    // The next stretch that is not live then starts its own clock instead of catching up on the
    // live time.
    p.drain_started = false;
    const auto [rate, channels] = *format;
    const bool can_tap = (feed->apo_status() & feed::kStatusCanTap) != 0;
    const bool rates_match = tap && tap->sample_rate() == rate;
    const LiveChoice choice = choose_live(tap != nullptr, wanted, can_tap, rates_match, silent);
    if (!choice.tap) {
        leave_modifier_and_tap(p, *feed);
        set_voice_state(sh, choice.state);
        adding_mode(p, *feed, rate, channels);
        return;
    }

    if (!ensure_resampler(p, rate, channels)) return;
    feed->heartbeat();
    if (!p.tap_set) {
        feed->set_tap(true);
        p.tap_set = true;
        // Skips what was recorded before the tap was wanted, which would only add delay.
        tap->skip_to_latest();
    }
    p.tap_buffer.clear();
    // Reads at most 40 ms, 1920 samples at 48000 Hz.
    const feed::TapReadResult read = tap->read(p.tap_buffer, rate * 40 / 1000);
    // Makes modifier mode prime itself again, with fresh silence and an empty ring.
    if (read.rate_changed) p.modifier_active = false;
    if (read.count > 0) {
        p.last_tap_ms = now;
        process_voice_block(p.voice, sh, rate, p.tap_buffer);
    }
    // Silence was judged before the read, so samples that arrived just now cancel it.
    const bool starved = silent && read.count == 0;
    if (active && !starved) {
        modifier_mode(p, *feed, rate, channels, now);
        return;
    }
    // Tested apart from modifier_active, which a failure or a rate change clears while the flag on
    // the feed is still up.
    if (p.modifier_set) {
        feed->set_modifier(false);
        p.modifier_set = false;
    }
    if (p.modifier_active) {
        leave_modifier(p);
        p.resampler->reset();
    }
    set_voice_state(sh, starved ? VoiceChangerState::NeedsUpdate : VoiceChangerState::Preview);
    adding_mode(p, *feed, rate, channels);
}

}  // namespace tulmo::core
