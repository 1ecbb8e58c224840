/*
 * Creates, opens and removes named POSIX shared-memory objects. Names go through shm_object_name,
 * which puts the process-wide prefix in front, so creator, opener and remover agree on the object
 * as long as the prefix stays the same. create and open return a SharedMemory that owns descriptor
 * and mapping; shm_remove drops the name separately.
 */
#include "platform/shm.h"

#include <cerrno>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tulmo::platform {

namespace {

// Guards g_prefix, which is copied out under the lock because another thread may replace it.
std::mutex g_prefix_lock;
std::string g_prefix;  // empty: the default

ShmError shm_error(ShmFailure kind, int err, base::Error error) {
    return ShmError{kind, err, std::move(error)};
}

std::unexpected<ShmError> os_failure(ShmFailure kind, int err) {
    return std::unexpected(shm_error(kind, err, base::Error(base::errno_text(err))));
}

}  // namespace

std::string shm_name_prefix() {
    {
        std::lock_guard lock(g_prefix_lock);
        if (!g_prefix.empty()) return g_prefix;
    }
    return fmt::format("tulmo-{}.", ::geteuid());
}

void set_shm_name_prefix(std::string prefix) {
    std::lock_guard lock(g_prefix_lock);
    g_prefix = std::move(prefix);
}

base::Result<std::string> shm_object_name(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return base::fail("geçersiz paylaşımlı bellek adı: {}", name);
    }
    std::string full = "/" + shm_name_prefix();
    full.append(name);
    // The prefix may hold a slash too: "a/" with name "b" gives "/a/b". The search starts at 1 to
    // pass the leading slash.
    if (full.find('/', 1) != std::string::npos) {
        return base::fail("geçersiz paylaşımlı bellek adı: {}", full);
    }
    return full;
}

SharedMemory::SharedMemory(SharedMemory&& o) noexcept
    : m_fd(std::move(o.m_fd)),
      m_view(std::exchange(o.m_view, nullptr)),
      m_size(std::exchange(o.m_size, 0)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& o) noexcept {
    if (this != &o) {
        // The old view must go before m_view and m_size are overwritten, as munmap needs both.
        release();
        m_fd = std::move(o.m_fd);
        m_view = std::exchange(o.m_view, nullptr);
        m_size = std::exchange(o.m_size, 0);
    }
    return *this;
}

SharedMemory::~SharedMemory() { release(); }

void SharedMemory::release() {
    // Failures of munmap and close are ignored: nothing useful can follow.
    if (m_view) ::munmap(m_view, m_size);
    m_view = nullptr;
    // Clearing the fields makes a second release harmless and leaves valid() false.
    m_size = 0;
    m_fd.reset();
}

ShmResult<SharedMemory> SharedMemory::open(std::string_view name, std::size_t size) {
    auto full = shm_object_name(name);
    if (!full) return std::unexpected(shm_error(ShmFailure::Open, EINVAL, full.error()));
    // Without O_CREAT a missing object fails with ENOENT rather than being made empty.
    UniqueFd fd(::shm_open(full->c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0));
    if (!fd) return os_failure(ShmFailure::Open, errno);
    struct stat st {};
    // Checks the opened descriptor, not the name, so owner and size belong to the very object
    // mapped below.
    if (::fstat(fd.get(), &st) != 0) return os_failure(ShmFailure::Open, errno);
    if (st.st_uid != ::geteuid()) {
        // Somebody else's object under our name: never write our audio there.
        return std::unexpected(
            shm_error(ShmFailure::Open, EACCES, base::Error("başka bir kullanıcının bölümü")));
    }
    // An object whose creator hasn't reached ftruncate yet has size 0 and ends here, so a caller
    // may try again on ShmFailure::Size.
    if (!S_ISREG(st.st_mode) || std::uint64_t(st.st_size) != size) {
        return std::unexpected(shm_error(
            ShmFailure::Size, 0,
            base::Error(fmt::format("bölüm boyutu {} bayt, beklenen {}", st.st_size, size))));
    }
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    // mmap reports failure as MAP_FAILED, which isn't null; stored in m_view it would pass for a
    // valid view.
    if (view == MAP_FAILED) return os_failure(ShmFailure::Map, errno);
    SharedMemory m;
    m.m_fd = std::move(fd);
    m.m_view = view;
    m.m_size = size;
    return m;
}

ShmResult<SharedMemory> SharedMemory::create(std::string_view name, std::size_t size) {
    auto full = shm_object_name(name);
    if (!full) return std::unexpected(shm_error(ShmFailure::Open, EINVAL, full.error()));
    // O_EXCL makes creation fail with EEXIST when the name is taken, so undo can't unlink an
    // object that was there before.
    UniqueFd fd(::shm_open(full->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                           S_IRUSR | S_IWUSR));
    if (!fd) return os_failure(ShmFailure::Open, errno);
    // From here on a failure removes the half-made object again.
    auto undo = [&](ShmFailure kind, int err) {
        ::shm_unlink(full->c_str());
        // `err` was read from errno before shm_unlink ran, so the unlink can't change the reported
        // cause.
        return os_failure(kind, err);
    };
    // A new object has length 0; ftruncate extends it with zero bytes. A `size` of 0 passes here,
    // but mmap refuses it with EINVAL and the object is removed.
    if (::ftruncate(fd.get(), off_t(size)) != 0) return undo(ShmFailure::Open, errno);
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (view == MAP_FAILED) return undo(ShmFailure::Map, errno);
    SharedMemory m;
    m.m_fd = std::move(fd);
    m.m_view = view;
    m.m_size = size;
    return m;
}

base::Status shm_remove(std::string_view name) {
    auto full = TULMO_TRY(shm_object_name(name));
    // ENOENT counts as success, so removing twice is fine.
    if (::shm_unlink(full.c_str()) != 0 && errno != ENOENT) {
        return base::fail(base::errno_error("paylaşımlı bellek silinemedi", errno));
    }
    return {};
}

}  // namespace tulmo::platform
