/*
 * Serves posted messages, quit requests and process signals from one GLib main loop. A poster on
 * any thread appends to a mutex-guarded queue and then writes to an eventfd; a GLib source on that
 * descriptor wakes the loop's thread, which empties the queue. Functions that post to the
 * registered main loop hold the global mutex throughout, so that loop's destructor has to wait for
 * them.
 */
#include "platform/main_loop.h"

#include <atomic>
#include <cerrno>

#include <glib-unix.h>
#include <glib.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tulmo::platform {

using base::errno_error;
using base::fail;

namespace {

std::mutex g_main_mutex;
MainLoop* g_main = nullptr;  // guarded by g_main_mutex
std::atomic<std::uint32_t> g_main_thread_id{0};

using FdCallback = std::function<bool(short)>;

gboolean on_fd_ready(gint /*fd*/, GIOCondition condition, gpointer data) {
    auto& cb = *static_cast<FdCallback*>(data);
    return cb(static_cast<short>(condition)) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void delete_callback(gpointer data) { delete static_cast<FdCallback*>(data); }

// The returned FdWatch takes over the reference the source is born with; the context holds another
// from the attach. The callback's heap copy belongs to the source and is freed through
// delete_callback.
FdWatch add_fd_source(GMainContext* context, int fd, short events, FdCallback callback) {
    GSource* source = g_unix_fd_source_new(fd, static_cast<GIOCondition>(events));
    // GLib stores every callback as a GSourceFunc and calls it with the
    // unix-fd signature; the cast through void(*)() is the documented way.
    g_source_set_callback(source,
                          reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(on_fd_ready)),
                          new FdCallback(std::move(callback)), delete_callback);
    g_source_attach(source, context);
    return FdWatch(source);
}

// One read sets the counter to zero, so three posts before a wake-up cost one pass.
void drain_eventfd(int fd) {
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace

FdWatch& FdWatch::operator=(FdWatch&& o) noexcept {
    if (this != &o) {
        // The temporary's destructor stops the old watch; a plain overwrite would leak the source
        // and leave it running.
        FdWatch old(std::move(*this));
        m_source = std::exchange(o.m_source, nullptr);
    }
    return *this;
}

FdWatch::~FdWatch() {
    if (!m_source) return;
    // After a callback returned false GLib has already destroyed the source; doing so again has no
    // effect, and our reference keeps the pointer valid.
    g_source_destroy(m_source);
    g_source_unref(m_source);
}

base::Result<std::unique_ptr<MainLoop>> MainLoop::create(GMainContext* context) {
    std::unique_ptr<MainLoop> loop(new MainLoop());
    loop->m_context =
        context ? g_main_context_ref(context) : g_main_context_ref(g_main_context_default());
    loop->m_loop = g_main_loop_new(loop->m_context, FALSE);
    loop->m_wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!loop->m_wake) return fail(errno_error("ileti kuyruğu oluşturulamadı", errno));
    MainLoop* self = loop.get();
    // Empties the eventfd before the queue: a post landing in between makes the descriptor
    // readable again, while the reverse order could swallow its wake-up.
    loop->m_wake_watch = add_fd_source(loop->m_context, loop->m_wake.get(), G_IO_IN, [self](short) {
        drain_eventfd(self->m_wake.get());
        self->drain();
        return true;
    });
    return loop;
}

base::Result<std::unique_ptr<MainLoop>> MainLoop::create_private() {
    GMainContext* context = g_main_context_new();
    auto loop = create(context);
    g_main_context_unref(context);  // the loop holds its own reference
    return loop;
}

MainLoop::~MainLoop() {
    {
        std::lock_guard lock(g_main_mutex);
        if (g_main == this) g_main = nullptr;  // main_thread_id stays: it is set once
    }
    m_signal_watch = FdWatch();
    m_wake_watch = FdWatch();
    if (m_loop) g_main_loop_unref(m_loop);
    if (m_context) g_main_context_unref(m_context);
}

void MainLoop::set_message_handler(std::function<void(const LoopMessage&)> handler) {
    m_on_message = std::move(handler);
}

base::Status MainLoop::watch_signals(std::function<void(SignalEvent)> handler) {
    int fd = TULMO_TRY(detail::signal_wake_fd());
    m_on_signal = std::move(handler);
    m_signal_watch = add_fd_source(m_context, fd, G_IO_IN, [this, fd](short) {
        drain_eventfd(fd);
        dispatch_signals();
        return true;
    });
    // Signals that came before the watch existed are not lost.
    dispatch_signals();
    return {};
}

void MainLoop::dispatch_signals() {
    std::uint32_t bits = detail::take_pending_signals();
    // Bit i stands for the event with value i, so bits 0101 report events 0 and 2, in that order,
    // whichever came first.
    for (std::uint32_t i = 0; i < 4; ++i) {
        if ((bits & (1u << i)) && m_on_signal) m_on_signal(static_cast<SignalEvent>(i));
    }
}

FdWatch MainLoop::watch_fd(int fd, short events, std::function<bool(short)> callback) {
    return add_fd_source(m_context, fd, events, std::move(callback));
}

std::uint32_t MainLoop::register_as_main() {
    auto id = static_cast<std::uint32_t>(::gettid());
    std::lock_guard lock(g_main_mutex);
    g_main = this;
    g_main_thread_id.store(id);
    return id;
}

bool MainLoop::push(Entry entry) {
    {
        // The entry must be queued before the write, or the loop could wake, find nothing and
        // sleep again.
        std::lock_guard lock(m_mutex);
        m_queue.push_back(entry);
    }
    std::uint64_t one = 1;
    return ::write(m_wake.get(), &one, sizeof one) == sizeof one;
}

bool MainLoop::post_quit() { return push(Entry{true, {}}); }

bool MainLoop::post_message(LoopMessage message) { return push(Entry{false, message}); }

void MainLoop::drain() {
    while (m_running) {
        Entry e;
        {
            // The lock covers just the removal; the handler runs without it, so it may post to
            // this same loop.
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) return;
            e = m_queue.front();
            m_queue.pop_front();
        }
        if (e.quit) {
            m_running = false;
            g_main_loop_quit(m_loop);
            return;
        }
        if (m_on_message) m_on_message(e.message);
    }
}

void MainLoop::run() {
    m_running = true;
    {
        // Messages left after an earlier quit are handled first.
        std::lock_guard lock(m_mutex);
        // The wake-up for these entries may already have been used up by the drain that stopped at
        // the quit, so the eventfd is made readable again.
        if (!m_queue.empty()) {
            std::uint64_t one = 1;
            ssize_t ignored = ::write(m_wake.get(), &one, sizeof one);
            (void)ignored;
        }
    }
    g_main_loop_run(m_loop);
    m_running = false;
}

std::uint32_t main_thread_id() { return g_main_thread_id.load(); }

bool post_quit_to_main_loop() {
    std::lock_guard lock(g_main_mutex);
    // The id stays set after its loop is destroyed, so the pointer needs a check of its own.
    if (g_main_thread_id.load() == 0 || !g_main) return false;
    return g_main->post_quit();
}

bool post_message_to_main_loop(std::uint32_t id, std::uint64_t value) {
    std::lock_guard lock(g_main_mutex);
    if (g_main_thread_id.load() == 0 || !g_main) return false;
    return g_main->post_message(LoopMessage{id, value});
}

}  // namespace tulmo::platform
