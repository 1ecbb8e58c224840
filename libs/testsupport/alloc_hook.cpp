#include "testsupport/alloc_hook.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TULMO_HOOK_MALLOC 0
#else
#define TULMO_HOOK_MALLOC 1
#endif

namespace {

thread_local bool t_in_callback = false;
std::atomic<std::uint64_t> g_allocs{0};
std::atomic<std::uint64_t> g_frees{0};
std::atomic<std::uint64_t> g_locks{0};

inline void note_alloc() {
    if (t_in_callback) g_allocs.fetch_add(1, std::memory_order_relaxed);
}
inline void note_free(void* p) {
    if (p && t_in_callback) g_frees.fetch_add(1, std::memory_order_relaxed);
}

void* checked_alloc(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

// posix_memalign is not among the hooked entry points: count it here.
void* checked_aligned_alloc(std::size_t n, std::align_val_t al) {
    note_alloc();
    const std::size_t a = static_cast<std::size_t>(al);
    void* p = nullptr;
    if (posix_memalign(&p, a < sizeof(void*) ? sizeof(void*) : a, n ? n : 1) != 0)
        throw std::bad_alloc();
    return p;
}

}  // namespace

namespace tulmo::testsupport {

AudioCallbackScope::AudioCallbackScope() : m_outer(t_in_callback) { t_in_callback = true; }
AudioCallbackScope::~AudioCallbackScope() { t_in_callback = m_outer; }

AllocCounts audio_callback_alloc_counts() {
    return {g_allocs.load(std::memory_order_relaxed), g_frees.load(std::memory_order_relaxed),
            g_locks.load(std::memory_order_relaxed)};
}

void reset_audio_callback_alloc_counts() {
    g_allocs.store(0, std::memory_order_relaxed);
    g_frees.store(0, std::memory_order_relaxed);
    g_locks.store(0, std::memory_order_relaxed);
}

bool alloc_hook_covers_malloc() { return TULMO_HOOK_MALLOC != 0; }
bool lock_hook_active() { return TULMO_HOOK_MALLOC != 0; }

}  // namespace tulmo::testsupport

// With malloc hooked, operator new counts through malloc; count it once.
#if TULMO_HOOK_MALLOC
#define TULMO_NOTE_NEW()
#define TULMO_NOTE_DELETE(p)
#else
#define TULMO_NOTE_NEW() note_alloc()
#define TULMO_NOTE_DELETE(p) note_free(p)
#endif

void* operator new(std::size_t n) {
    TULMO_NOTE_NEW();
    return checked_alloc(n);
}
void* operator new[](std::size_t n) {
    TULMO_NOTE_NEW();
    return checked_alloc(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    TULMO_NOTE_NEW();
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    TULMO_NOTE_NEW();
    return std::malloc(n ? n : 1);
}
void* operator new(std::size_t n, std::align_val_t al) { return checked_aligned_alloc(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return checked_aligned_alloc(n, al); }
void operator delete(void* p) noexcept {
    TULMO_NOTE_DELETE(p);
    std::free(p);
}
void operator delete[](void* p) noexcept {
    TULMO_NOTE_DELETE(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    TULMO_NOTE_DELETE(p);
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    TULMO_NOTE_DELETE(p);
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    TULMO_NOTE_DELETE(p);
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    TULMO_NOTE_DELETE(p);
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    TULMO_NOTE_DELETE(p);
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    TULMO_NOTE_DELETE(p);
    std::free(p);
}

#if TULMO_HOOK_MALLOC
// glibc's own entry points: the allocator behind malloc, reached without
// recursion into these replacements.
extern "C" {
void* __libc_malloc(std::size_t) noexcept;
void* __libc_calloc(std::size_t, std::size_t) noexcept;
void* __libc_realloc(void*, std::size_t) noexcept;
void __libc_free(void*) noexcept;

void* malloc(std::size_t n) noexcept {
    note_alloc();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) noexcept {
    note_alloc();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) noexcept {
    note_alloc();
    return __libc_realloc(p, n);
}
void free(void* p) noexcept {
    note_free(p);
    __libc_free(p);
}

// The blocking lock (std::mutex::lock, lock_guard, unique_lock without
// try_to_lock) of the code linked into the test reaches this; glibc's own
// function, looked up once, does the locking (the lookup takes glibc's
// internal locks, never this function).
// Only libs/platform and libs/base include the system's headers: the mutex
// type comes in with the C++ library's own headers, dlsym is declared here,
// and RTLD_NEXT is glibc's (void*)-1.
void* dlsym(void*, const char*) noexcept;
// glibc's Dl_info, as dladdr fills it.
struct TulmoDlInfo {
    const char* dli_fname;
    void* dli_fbase;
    const char* dli_sname;
    void* dli_saddr;
};
int dladdr(const void*, TulmoDlInfo*) noexcept;
}

namespace {
// The WebRTC noise remover locks its own instance on each call; only the
// thread that runs the instance ever takes that lock, so it never waits and
// is not counted. Every other library's locks are.
bool own_instance_lock(const void* caller) {
    TulmoDlInfo info{};
    if (dladdr(caller, &info) == 0 || !info.dli_fname) return false;
    return std::strstr(info.dli_fname, "libwebrtc_audio_processing") != nullptr;
}
}  // namespace

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* m) noexcept {
    using Lock = int (*)(pthread_mutex_t*);
    static std::atomic<Lock> real{nullptr};
    Lock f = real.load(std::memory_order_acquire);
    if (!f) {
        f = reinterpret_cast<Lock>(dlsym(reinterpret_cast<void*>(-1L), "pthread_mutex_lock"));
        real.store(f, std::memory_order_release);
    }
    if (t_in_callback && !own_instance_lock(__builtin_return_address(0)))
        g_locks.fetch_add(1, std::memory_order_relaxed);
    return f(m);
}
}
#endif
