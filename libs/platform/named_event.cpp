/*
 * Implements cross-process events as a 16-byte file that every handle maps and keeps locked with
 * flock. Opening goes through open, lock and a check that the path still names the locked file,
 * and starts over when another process changed something in between. Setting and waiting use the
 * mapped state word, with a futex for sleeping. The lock tells whether an event is alive: if an
 * exclusive lock succeeds there is no other holder, and both an opener and a closing handle remove
 * the file on that ground.
 */
#include "platform/named_event.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/names.h"

namespace fs = std::filesystem;

namespace tulmo::platform {

using base::errno_error;
using base::fail;

// The file's layout; every handle maps the same 16 bytes.
struct NamedEvent::Shared {
    std::atomic<std::uint32_t> state;  // 1 set, 0 not set; the futex word
    std::uint32_t magic;
    std::uint32_t manual;  // 1 manual reset, 0 auto reset
    std::uint32_t reserved;
};

namespace {

// Processes share this word and the kernel reads it as a plain 32-bit futex; an atomic with a
// hidden lock could serve neither.
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
constexpr std::uint32_t kEventMagic = 0x31564554;  // "TEV1"
constexpr std::size_t kEventBytes = 16;
// Enough for any real race between openers and closers; a loop that needs
// more means something keeps replacing the file.
constexpr int kOpenAttempts = 1000;

// The op codes passed in lack FUTEX_PRIVATE_FLAG, so waiters in other processes are found through
// the shared mapping.
long futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* t) {
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, t, nullptr, 0);
}

bool lock(int fd, int op) {
    for (;;) {
        if (::flock(fd, op) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Whether `fd` is still the file at `path` (a closer may have removed it
// between our open and our lock).
bool still_linked(int fd, const fs::path& path) {
    struct stat a {
    }, b{};
    // A link count of zero means removed; the device and inode comparison below also catches a
    // path that by now names a newer file.
    if (::fstat(fd, &a) != 0 || a.st_nlink == 0) return false;
    if (::lstat(path.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

base::Result<void*> map_event(int fd, const fs::path& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return fail(errno_error(fmt::format("{} okunamadı", path.string()), errno));
    }
    // An empty file could be mapped, but touching it would raise SIGBUS, so the size is checked
    // first.
    if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kEventBytes)) {
        return fail(fmt::format("olay dosyası bozuk: {}", path.string()));
    }
    void* p = ::mmap(nullptr, kEventBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        return fail(errno_error(fmt::format("{} eşlenemedi", path.string()), errno));
    }
    return p;
}

std::atomic<std::uint64_t> g_temp_counter{0};

fs::path temp_name(const fs::path& path) {
    fs::path t = path;
    // The pid separates processes and the counter separates calls within one, giving suffixes such
    // as .tmp-41-0 and .tmp-41-1.
    t += fmt::format(".tmp-{}-{}", ::getpid(), g_temp_counter.fetch_add(1));
    return t;
}

// Fills in a new event under a temporary name, holding its shared lock, and
// links it into place. Nothing when another process created one first.
base::Result<std::optional<UniqueFd>> publish_new(const fs::path& path, EventReset reset,
                                                  bool initially_set) {
    fs::path tmp = temp_name(path);
    UniqueFd fd(::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return fail(errno_error(fmt::format("{} oluşturulamadı", path.string()), errno));
    struct Init {
        std::uint32_t state, magic, manual, reserved;
    } init{initially_set ? 1u : 0u, kEventMagic, reset == EventReset::manual ? 1u : 0u, 0};
    static_assert(sizeof init == kEventBytes);
    // The shared lock is taken before the file gets its real name; otherwise an opener could find
    // it unlocked, take it for a leftover and remove it.
    bool ok = ::pwrite(fd.get(), &init, sizeof init, 0) == static_cast<ssize_t>(sizeof init) &&
              lock(fd.get(), LOCK_SH);
    int err = errno;
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail(errno_error(fmt::format("{} oluşturulamadı", path.string()), err));
    }
    // link fails with EEXIST if the name is taken, where rename would replace the other process's
    // live event.
    int rc = ::link(tmp.c_str(), path.c_str());
    err = errno;
    ::unlink(tmp.c_str());
    if (rc == 0) return std::optional<UniqueFd>(std::move(fd));
    if (err == EEXIST) return std::optional<UniqueFd>();
    return fail(errno_error(fmt::format("{} oluşturulamadı", path.string()), err));
}

}  // namespace

base::Result<std::optional<NamedEvent>> NamedEvent::open_or_create(const fs::path& path,
                                                                   bool create, EventReset reset,
                                                                   bool initially_set) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) {
            if (errno != ENOENT) {
                return fail(errno_error(fmt::format("{} açılamadı", path.string()), errno));
            }
            if (!create) return std::optional<NamedEvent>();
            auto made = TULMO_TRY(publish_new(path, reset, initially_set));
            if (!made) continue;  // someone else's is there now: open that one
            fd = std::move(*made);
        } else {
            // No other handle holds it: the leftover of a holder that died.
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
                if (still_linked(fd.get(), path)) ::unlink(path.c_str());
                // Closing fd on the way round drops the exclusive lock. Unless another process is
                // quicker, the next pass finds no file and either creates one or, without create,
                // reports no event.
                continue;
            }
            if (!lock(fd.get(), LOCK_SH)) {
                return fail(errno_error(fmt::format("{} kilitlenemedi", path.string()), errno));
            }
        }
        // The wait for the shared lock may have outlasted the file: its last holder can unlink it
        // and let go, leaving us a lock on a file that no opener will find.
        if (!still_linked(fd.get(), path)) continue;
        void* p = TULMO_TRY(map_event(fd.get(), path));
        auto* shared = static_cast<Shared*>(p);
        if (shared->magic != kEventMagic) {
            ::munmap(p, kEventBytes);
            return fail(fmt::format("olay dosyası bozuk: {}", path.string()));
        }
        return std::optional<NamedEvent>(NamedEvent(path, std::move(fd), shared));
    }
    return fail(fmt::format("{} açılamadı: dosya sürekli değişiyor", path.string()));
}

base::Result<NamedEvent> NamedEvent::create(std::string_view name, EventReset reset,
                                            bool initially_set) {
    auto path = TULMO_TRY(runtime_object_path(name, ".event"));
    return create_path(path, reset, initially_set);
}

base::Result<std::optional<NamedEvent>> NamedEvent::open(std::string_view name) {
    auto path = TULMO_TRY(runtime_object_path(name, ".event"));
    return open_path(path);
}

base::Result<NamedEvent> NamedEvent::create_path(const fs::path& path, EventReset reset,
                                                 bool initially_set) {
    auto ev = TULMO_TRY(open_or_create(path, true, reset, initially_set));
    // With create true the empty result is never returned, so the optional holds a value here.
    return std::move(*ev);
}

base::Result<std::optional<NamedEvent>> NamedEvent::open_path(const fs::path& path) {
    // The last two arguments are unused when create is false.
    return open_or_create(path, false, EventReset::automatic, false);
}

NamedEvent::NamedEvent(NamedEvent&& o) noexcept
    : m_path(std::move(o.m_path)),
      m_fd(std::move(o.m_fd)),
      m_shared(std::exchange(o.m_shared, nullptr)) {}

NamedEvent& NamedEvent::operator=(NamedEvent&& o) noexcept {
    if (this != &o) {
        // close must come first: it needs the old m_path to unlink the old event's file.
        close();
        m_path = std::move(o.m_path);
        m_fd = std::move(o.m_fd);
        m_shared = std::exchange(o.m_shared, nullptr);
    }
    return *this;
}

NamedEvent::~NamedEvent() { close(); }

void NamedEvent::close() {
    if (m_shared) ::munmap(m_shared, kEventBytes);
    m_shared = nullptr;
    if (!m_fd) return;
    // Turning our shared lock exclusive succeeds only when no other handle
    // holds the file: then we are the last and the event goes away.
    if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0 && still_linked(m_fd.get(), m_path)) {
        ::unlink(m_path.c_str());
    }
    m_fd.reset();
}

void NamedEvent::set() {
    // The store precedes the wake, and FUTEX_WAIT rechecks the word, so a waiter about to sleep
    // sees the 1 and returns. Sets are not counted: two in a row with nobody waiting leave the
    // same 1 and satisfy one auto-reset wait.
    m_shared->state.store(1, std::memory_order_release);
    futex(&m_shared->state, FUTEX_WAKE, m_shared->manual ? INT_MAX : 1, nullptr);
}

void NamedEvent::reset() { m_shared->state.store(0, std::memory_order_release); }

bool NamedEvent::wait(int timeout_ms) {
    const bool manual = m_shared->manual != 0;
    // A fixed deadline keeps repeated wake-ups from stretching the time-out. With 0 the state is
    // checked once, and an unset event gives false without sleeping.
    const std::int64_t deadline = timeout_ms < 0 ? -1 : monotonic_ms() + timeout_ms;
    for (;;) {
        if (manual) {
            if (m_shared->state.load(std::memory_order_acquire) == 1) return true;
        } else {
            // Set anew on each pass because a failed exchange writes the value it saw, 0, into it;
            // kept across passes, it would then match an unset event and return true.
            std::uint32_t one = 1;
            if (m_shared->state.compare_exchange_strong(one, 0, std::memory_order_acq_rel)) {
                return true;
            }
        }
        timespec ts{};
        const timespec* t = nullptr;
        if (deadline >= 0) {
            std::int64_t left = deadline - monotonic_ms();
            if (left <= 0) return false;
            // With 1500 ms left this gives 1 s and 500,000,000 ns.
            ts.tv_sec = static_cast<time_t>(left / 1000);
            ts.tv_nsec = static_cast<long>(left % 1000) * 1'000'000;
            t = &ts;
        }
        // Sleeps only while the word is still 0; EAGAIN, EINTR and time-outs
        // all loop back to the checks above.
        futex(&m_shared->state, FUTEX_WAIT, 0, t);
    }
}

EventReset NamedEvent::reset_kind() const {
    return m_shared->manual ? EventReset::manual : EventReset::automatic;
}

bool NamedEvent::is_set() const { return m_shared->state.load(std::memory_order_acquire) == 1; }

}  // namespace tulmo::platform
