/*
 * Passes 480-sample buffers to an enhancer on a detached thread and back through two rings. A
 * buffer leaves the handle's pool, goes out with offer, is processed in place by the runner and
 * returns through take_reply, so it has one owner at a time. The link's counters are wait words: a
 * side pushes or sets its flag first and bumps afterwards, while the sleeper reads the counter
 * before looking at the ring. Either side may end first, as both share ownership of the link.
 */
#include "engine/voice/deepfilter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "base/thread.h"
#include "platform/wait_word.h"

namespace tulmo::engine {
namespace {

std::mutex g_loader_mutex;
std::atomic<std::uint64_t> g_spawns{0};
// Hands out the shared loader without locking, so callers hold g_loader_mutex while they use the
// reference.
EnhancerLoader& installed_loader() {
    static auto* loader = new EnhancerLoader();  // never destroyed: process-wide
    return *loader;
}

void free_frame(DeepFilterFrame& f) noexcept { delete[] f.buffer; }
void free_reply(DeepFilterReply& r) noexcept { delete[] r.buffer; }

EnhancerLoader current_loader() {
    std::lock_guard lock(g_loader_mutex);
    return installed_loader();
}

void end_worker(DeepFilterLink& link) {
    link.ready.store(false, std::memory_order_release);
    link.gone.store(true, std::memory_order_release);
    platform::bump_and_wake(link.replies);
}

}  // namespace

bool enhancer_available() {
    std::lock_guard lock(g_loader_mutex);
    return static_cast<bool>(installed_loader());
}

void set_enhancer_loader(EnhancerLoader loader) {
    std::lock_guard lock(g_loader_mutex);
    installed_loader() = std::move(loader);
}

// ---- the handle (microphone thread) ----

DeepFilterHandle& DeepFilterHandle::operator=(DeepFilterHandle&& o) noexcept {
    if (this != &o) {
        release();
        m_requests = std::move(o.m_requests);
        m_replies = std::move(o.m_replies);
        m_link = std::move(o.m_link);
        m_pool = std::exchange(o.m_pool, {});
        m_pool_count = std::exchange(o.m_pool_count, 0);
        m_pending = std::exchange(o.m_pending, std::nullopt);
        m_seq = o.m_seq;
    }
    return *this;
}

DeepFilterHandle::~DeepFilterHandle() { release(); }

void DeepFilterHandle::release() {
    if (m_link) {
        m_link->closed.store(true, std::memory_order_release);
        platform::bump_and_wake(m_link->requests);
    }
    // Frees only the buffers at rest in the pool; one being processed is freed by the worker once
    // it sees closed.
    for (std::size_t i = 0; i < m_pool_count; ++i) delete[] m_pool[i];
    m_pool_count = 0;
    if (m_pending) delete[] m_pending->buffer;
    m_pending.reset();
    // Dropping the ring ends disposes of frames still queued once the worker
    // has let go of its ends too.
    m_requests = RingProducer<DeepFilterFrame>();
    m_replies = RingConsumer<DeepFilterReply>();
    m_link.reset();
}

float* DeepFilterHandle::take_buffer() {
    return m_pool_count == 0 ? nullptr : m_pool[--m_pool_count];
}

void DeepFilterHandle::return_buffer(float* b) {
    if (!b) return;
    if (m_pool_count < m_pool.size())
        m_pool[m_pool_count++] = b;
    else
        delete[] b;  // cannot happen: only pool buffers circulate
}

bool DeepFilterHandle::offer(const DeepFilterFrame& f) {
    if (!m_link || m_link->gone.load(std::memory_order_acquire)) return false;
    if (!m_requests.push(f)) return false;
    platform::bump_and_wake(m_link->requests);
    return true;
}

std::optional<DeepFilterReply> DeepFilterHandle::take_reply(
    std::chrono::steady_clock::time_point deadline) {
    if (m_pending) return std::exchange(m_pending, std::nullopt);
    if (!m_link) return std::nullopt;
    for (;;) {
        // The counter is read before the pop: a reply pushed after an empty pop changes it, so the
        // wait starts with an outdated value instead of sleeping through the wake-up.
        const std::uint32_t seen = m_link->replies.load(std::memory_order_acquire);
        if (auto r = m_replies.pop()) return r;
        // The worker may push its last reply and end between the pop above and this check, so the
        // ring is looked at once more.
        if (m_link->gone.load(std::memory_order_acquire)) return m_replies.pop();
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        platform::wait_word(m_link->replies, seen, deadline - now);
    }
}

std::uint64_t deepfilter_spawn_count() { return g_spawns.load(std::memory_order_relaxed); }

DeepFilterHandle spawn_deepfilter_worker() {
    g_spawns.fetch_add(1, std::memory_order_relaxed);
    DeepFilterHandle h;
    auto [req_tx, req_rx] = spsc_ring<DeepFilterFrame>(kDeepFilterPool, free_frame);
    auto [rep_tx, rep_rx] = spsc_ring<DeepFilterReply>(kDeepFilterPool, free_reply);
    h.m_requests = std::move(req_tx);
    h.m_replies = std::move(rep_rx);
    h.m_link = std::make_shared<DeepFilterLink>();
    for (float*& b : h.m_pool) b = new float[kDeepFilterHop]();
    h.m_pool_count = kDeepFilterPool;

    // std::function needs a copyable body: the worker's ends travel in a
    // shared box it empties at start.
    struct Ends {
        RingConsumer<DeepFilterFrame> requests;
        RingProducer<DeepFilterReply> replies;
    };
    auto ends = std::make_shared<Ends>(Ends{std::move(req_rx), std::move(rep_tx)});
    auto link = h.m_link;
    EnhancerLoader loader = current_loader();
    auto started = base::Thread::spawn_detached("tulmo-deepfilter", [ends, link, loader] {
        deepfilter_worker(std::move(ends->requests), std::move(ends->replies), link, loader);
    });
    if (!started) end_worker(*h.m_link);
    return h;
}

// ---- the worker ----

base::Result<DeepFilterRunner> DeepFilterRunner::create(std::unique_ptr<Enhancer> model) {
    DeepFilterRunner r;
    for (auto& inst : r.m_inst) {
        auto made = model->new_instance(EnhancerSettings{});
        if (!made) return std::unexpected(made.error());
        inst = std::move(*made);
    }
    // Kept for later replacements in run. m_model is declared before m_inst, so the instances are
    // destroyed before the model that made them.
    r.m_model = std::move(model);
    return r;
}

void DeepFilterRunner::run(std::span<float> frame, float atten_db) {
    // The comparison is with the limit last applied, not last asked for, so slow drift adds up:
    // after 50.0, a request for 50.4 is ignored and 50.6 goes through.
    if (std::fabs(atten_db - m_applied) > 0.5f) {
        for (auto& inst : m_inst) inst->set_atten_lim(atten_db);
        m_applied = atten_db;
    }
    const std::size_t n = std::min(frame.size(), kDeepFilterHop);
    std::copy_n(frame.begin(), n, m_input.begin());
    bool ok = true;
    // process stands left of && so that the second instance still runs when the first fails and
    // both see the same input.
    for (std::size_t k = 0; k < 2; ++k) ok = m_inst[k]->process(m_input, m_out[k]) && ok;

    const std::size_t older = m_count[1] > m_count[0] ? 1 : 0;
    const std::size_t younger = 1 - older;
    // r counts the frames the older instance has left. Above 25 it plays alone; at count 375 r is
    // 25 and the target 24/25, at count 399 r is 1 and the target 0.
    const int r = 400 - static_cast<int>(m_count[older]);
    const float target = r > 25 ? 1.0f : static_cast<float>(std::max(r - 1, 0)) / 25.0f;
    const float t = m_weight;
    if (ok) {
        for (std::size_t i = 0; i < frame.size(); ++i) {
            const float w = t + (target - t) * static_cast<float>(i) / float(kDeepFilterHop);
            const std::size_t j = std::min(i, kDeepFilterHop - 1);
            frame[i] = (1.0f - w) * m_out[younger][j] + w * m_out[older][j];
        }
    } else {
        // The reply has no status field, so a failed run is marked in the samples themselves;
        // collect_reply tests the first one.
        std::fill(frame.begin(), frame.end(), std::numeric_limits<float>::quiet_NaN());
    }
    // After the last fade frame the roles swap: the younger instance becomes the older, and weight
    // 1 now means that one alone.
    m_weight = r < 2 ? 1.0f : target;
    for (std::size_t k = 0; k < 2; ++k) {
        // With counts starting at 200 and 0, one instance is due for replacement after frame 200
        // and the other after frame 400, not both together.
        if (++m_count[k] <= 399) continue;
        auto made = m_model->new_instance(EnhancerSettings{});
        // A failed re-creation keeps the old instance running a while longer
        // rather than ending the engine.
        if (!made) continue;
        m_inst[k] = std::move(*made);
        // A new instance must be told the limit here, because the check at the top sees no change
        // and would not send it.
        if (m_applied >= 0) m_inst[k]->set_atten_lim(m_applied);
        m_count[k] = 0;
        ++m_recreated;
    }
}

void deepfilter_worker(RingConsumer<DeepFilterFrame> requests,
                       RingProducer<DeepFilterReply> replies, std::shared_ptr<DeepFilterLink> link,
                       EnhancerLoader loader) {
    if (!loader) return end_worker(*link);
    auto model = loader();
    if (!model) return end_worker(*link);
    auto runner = DeepFilterRunner::create(std::move(*model));
    if (!runner) return end_worker(*link);
    link->ready.store(true, std::memory_order_release);

    for (;;) {
        // Counter first, then ring, then closed: in this order neither a request nor a close is
        // slept through.
        const std::uint32_t seen = link->requests.load(std::memory_order_acquire);
        auto f = requests.pop();
        if (!f) {
            if (link->closed.load(std::memory_order_acquire)) break;
            platform::wait_word(link->requests, seen);
            continue;
        }
        runner->run(std::span<float>(f->buffer, kDeepFilterHop), f->atten_db);
        // A buffer in the worker's hands is in neither ring nor pool, so it is freed here when no
        // reply can be delivered.
        if (link->closed.load(std::memory_order_acquire) || !replies.push({f->seq, f->buffer})) {
            delete[] f->buffer;
            break;
        }
        platform::bump_and_wake(link->replies);
    }
    end_worker(*link);
}

}  // namespace tulmo::engine
