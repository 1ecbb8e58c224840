/*
 * Gathers samples into 480-sample frames, runs the light suppressor on each and, in ai mode,
 * exchanges frames with the worker. denoise_sample plays out_frame while it fills in_frame; once
 * that is full, frame_step computes the next out_frame. In ai mode the reply to the previous frame
 * is collected before the current one is sent. The suppressor's output also goes into a delay
 * ring, so that it can stand in, aligned in time, when no usable reply arrives.
 */
#include "engine/voice/denoiser.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace tulmo::engine {
namespace {

constexpr std::size_t kFrame = 480;
constexpr std::int64_t kReplyBudgetUs = 1500;
// Read once per frame; only tests change it, so a loaded test machine can
// tell a scripted late reply from a slow scheduler.
std::atomic<std::int64_t> g_reply_budget_us{kReplyBudgetUs};

void start_worker(Denoiser& d) { d.worker.emplace(spawn_deepfilter_worker()); }

// The reply to the previous frame, if it came in time and carries a result.
bool collect_reply(Denoiser& d, const FrameSlot& prev) {
    DeepFilterHandle& w = *d.worker;
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::microseconds(g_reply_budget_us.load(std::memory_order_relaxed));
    for (;;) {
        const auto r = w.take_reply(deadline);
        if (!r) return false;
        // With prev.seq 7, a reply numbered 6 goes back to the pool, 7 is used and 8 is held for a
        // later call. The deadline is fixed, so stale replies do not prolong the wait.
        if (r->seq < prev.seq) {
            w.return_buffer(r->buffer);  // stale
            continue;
        }
        if (r->seq > prev.seq) {
            w.hold_back(*r);
            return false;
        }
        const bool result = !std::isnan(r->buffer[0]);
        if (result) std::copy_n(r->buffer, kFrame, d.df_out.begin());
        w.return_buffer(r->buffer);
        return result;
    }
}

void drop_worker_overloaded(Denoiser& d) {
    d.worker.reset();
    d.respawn_wait = 300;
    d.overloads += 1;
    // A new handle numbers its frames from 0 again, so sequence numbers noted for the old one must
    // not be matched.
    d.slots = {};
}

// Sends the current frame; false when the worker had to be dropped.
void send_frame(Denoiser& d, float amount) {
    DeepFilterHandle& w = *d.worker;
    FrameSlot& cur = d.slots[d.frames % 2];
    float* buf = w.take_buffer();
    if (!buf) return drop_worker_overloaded(d);
    std::copy(d.in_frame.begin(), d.in_frame.end(), buf);
    const float a = std::min(std::max(amount, 0.0f), 1.0f);
    // The curve runs from 6 dB at 0 through about 39 dB at 0.5 to 100 dB at 1, which the instances
    // take as no limit.
    const float atten = 6.0f + 94.0f * std::pow(a, 1.5f);
    const std::uint64_t seq = w.seq();
    if (!w.offer({buf, seq, atten})) {
        delete[] buf;  // the worker has gone; the handle is dropped next
        return drop_worker_overloaded(d);
    }
    w.seq() = seq + 1;
    cur = {true, seq};
}

void ai_frame_step(Denoiser& d, float amount) {
    for (std::size_t i = 0; i < kFrame; ++i) d.fallback.write(d.rn_out[i] / 32768.0f);
    bool result = false;
    bool was_ready = false;
    bool prev_sent = false;
    bool have_worker = d.worker.has_value();
    if (!have_worker) {
        if (d.respawn_wait > 0) {
            --d.respawn_wait;
        } else {
            start_worker(d);
            have_worker = d.worker.has_value();
        }
    }
    if (have_worker) {
        // The two slots alternate by frame parity: at frame 7 the current slot is 1, and slot 0
        // holds what was sent at frame 6.
        const FrameSlot prev = d.slots[(d.frames + 1) % 2];
        prev_sent = prev.sent;
        if (prev.sent) result = collect_reply(d, prev);
        // Read before send_frame, which can destroy the worker.
        was_ready = d.worker->ready();
        if (!was_ready)
            d.slots[d.frames % 2].sent = false;
        else
            send_frame(d, amount);
        if (was_ready && prev_sent && !result) {
            d.misses += 1;
            // A miss plays the fallback for this frame and the next 50, about half a second.
            // Replies are still collected meanwhile, and a further miss restarts the count.
            d.cool_down = 50;
            result = false;
        } else if (d.cool_down > 0) {
            --d.cool_down;
            result = false;
        }
    } else if (d.cool_down > 0) {
        --d.cool_down;
    }
    // The first usable result after a fallback frame fades in across its 480 samples: k = 240 is
    // an even mix.
    for (std::size_t k = 0; k < kFrame; ++k) {
        // The light output 1440 samples older than the matching sample of the
        // newest frame, so both paths line up at 2400.
        const float f = d.fallback.read(1919 - k);
        if (!result)
            d.out_frame[k] = f;
        else if (d.df_active)
            d.out_frame[k] = d.df_out[k];
        else
            d.out_frame[k] = f + (d.df_out[k] - f) * static_cast<float>(k) / float(kFrame);
    }
    d.df_active = result;
    d.frames += 1;
}

void frame_step(Denoiser& d, float amount) {
    for (std::size_t i = 0; i < kFrame; ++i) d.rn_in[i] = d.in_frame[i] * 32768.0f;
    d.rn_state->set_amount(amount);
    d.vad = d.rn_state->process(d.rn_in, d.rn_out);
    if (d.light) {
        for (std::size_t i = 0; i < kFrame; ++i) d.out_frame[i] = d.rn_out[i] / 32768.0f;
        d.df_active = false;
        return;
    }
    ai_frame_step(d, amount);
}

}  // namespace

std::unique_ptr<Denoiser> new_denoiser(bool light) {
    auto d = std::make_unique<Denoiser>();
    d->rn_state = new_light_suppressor();
    d->light = light;
    if (!light) start_worker(*d);
    return d;
}

void set_denoiser_engine(Denoiser& d, bool light) {
    d.slots = {};
    d.respawn_wait = 0;
    d.light = light;
    if (light)
        d.worker.reset();
    else
        start_worker(d);
}

float denoise_sample(Denoiser& d, float x, float amount, float preserve) {
    d.dry.write(x);
    // Read before frame_step, which overwrites out_frame on the last sample of a frame.
    const float y0 = d.out_frame[d.fill];
    d.in_frame[d.fill] = x;
    d.fill += 1;
    if (d.fill == kFrame) {
        d.fill = 0;
        frame_step(d, amount);
    }
    const float dry = d.dry.read(d.light ? kLightLatency : kAiLatency);
    if (!(amount > 0)) return dry;
    // A worker result already reflects amount through its attenuation limit; the suppressor's
    // output is mixed with the delayed input here, half and half at 0.5.
    float y = d.df_active ? y0 : dry + (y0 - dry) * amount;
    // A speech probability of 0.3 or less gives 0, 0.5 gives 0.5, and 0.7 or more gives 1. The
    // smoothed weight then rises about ten times faster than it falls.
    const float w = std::clamp((d.vad - 0.3f) / 0.4f, 0.0f, 1.0f);
    smooth_toward(d.speech_weight, w, w > d.speech_weight ? 0.995f : 0.9995f);
    return y + dry * preserve * 0.2f * d.speech_weight;
}

#ifdef TULMO_TEST_HOOKS
void set_denoiser_reply_budget_for_tests(std::chrono::microseconds budget) {
    g_reply_budget_us.store(budget.count() > 0 ? budget.count() : kReplyBudgetUs);
}
#endif

}  // namespace tulmo::engine
