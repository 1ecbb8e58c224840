/*
 * Creates pthreads with a fixed stack size, ordinary scheduling and the process's CPU set, and
 * runs each body under handlers that stop an exception at the top of the thread. Both spawn
 * functions go through `create`, which passes the name and body to `thread_main` in a heap block.
 * A `Thread` keeps the handle until it is joined, detached, moved from or destroyed; handle 0
 * means it holds no thread.
 */
#include "base/thread.h"

#include <exception>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "base/panic.h"
#include "base/unicode.h"

namespace tulmo::base {

namespace {

thread_local std::string t_name = "?";

struct Start {
    std::string name;
    std::function<void()> body;
};

void* thread_main(void* arg) {
    // Owns the block from here on, so it is freed however the body ends.
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    // Set before the body runs, which may already ask for its own full name.
    t_name = start->name;
    // pthread_setname_np refuses a name over 15 bytes, so it gets the cut one.
    std::string os = os_thread_name(start->name);
    ::pthread_setname_np(::pthread_self(), os.c_str());
    // An exception that left this function would end the whole process through std::terminate.
    try {
        start->body();
    } catch (const PanicUnwind&) {
        // The hook already ran at the panic.
    } catch (const std::exception& e) {
        report_stray_panic(e.what());
    } catch (...) {
        report_stray_panic("bilinmeyen hata");
    }
    return nullptr;
}

Result<unsigned long> create(std::string name, std::function<void()> body, bool detached) {
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    ::pthread_attr_setstacksize(&attr, kThreadStackBytes);
    if (detached) ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Every thread starts as an ordinary one, whatever its creator runs at:
    // an audio thread's real-time priority stays its own.
    sched_param ordinary{};
    ::pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    ::pthread_attr_setschedpolicy(&attr, SCHED_OTHER);
    ::pthread_attr_setschedparam(&attr, &ordinary);
    // ... and on every CPU the process may use (the main thread's set), not
    // on the one CPU an audio thread keeps to.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(::getpid(), sizeof cpus, &cpus) == 0)
        ::pthread_attr_setaffinity_np(&attr, sizeof cpus, &cpus);
    // `name` is copied, not moved: the error message below still needs it.
    auto* start = new Start{name, std::move(body)};
    pthread_t handle{};
    int rc = ::pthread_create(&handle, &attr, thread_main, start);
    ::pthread_attr_destroy(&attr);
    // pthread_create returns its error code instead of setting errno. No thread took the block, so
    // it is freed here.
    if (rc != 0) {
        delete start;
        return fail(errno_error("iş parçacığı oluşturulamadı: " + name, rc));
    }
    return static_cast<unsigned long>(handle);
}

}  // namespace

std::string os_thread_name(std::string_view full) {
    if (full.size() <= 15) return std::string(full);
    std::size_t end = 0;
    while (end < full.size()) {
        std::size_t len = utf8_sequence_length(full, end);
        // An ill-formed byte counts as one, or the loop would never advance.
        if (len == 0) len = 1;
        if (end + len > 15) break;
        end += len;
    }
    return std::string(full.substr(0, end));
}

Thread::Thread(Thread&& o) noexcept : m_handle(o.m_handle), m_name(std::move(o.m_name)) {
    o.m_handle = 0;
}

Thread& Thread::operator=(Thread&& o) noexcept {
    if (this != &o) {
        // Without this the handle held so far would be lost, neither joined nor detached.
        detach();
        m_handle = o.m_handle;
        m_name = std::move(o.m_name);
        // Otherwise the source's destructor would detach the thread that now belongs here.
        o.m_handle = 0;
    }
    return *this;
}

Thread::~Thread() { detach(); }

Result<Thread> Thread::spawn(std::string name, std::function<void()> body) {
    Thread t;
    t.m_handle = TULMO_TRY(create(name, std::move(body), false));
    t.m_name = std::move(name);
    return t;
}

Status Thread::spawn_detached(std::string name, std::function<void()> body) {
    TULMO_TRY(create(std::move(name), std::move(body), true));
    return {};
}

void Thread::join() {
    if (m_handle == 0) return;
    ::pthread_join(static_cast<pthread_t>(m_handle), nullptr);
    m_handle = 0;
}

void Thread::detach() {
    if (m_handle == 0) return;
    ::pthread_detach(static_cast<pthread_t>(m_handle));
    m_handle = 0;
}

std::string_view current_thread_name() { return t_name; }
void mark_main_thread() { t_name = "main"; }

}  // namespace tulmo::base
