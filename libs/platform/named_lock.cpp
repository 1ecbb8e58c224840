/*
 * Claims and tests per-user named locks through open-file-description locks on files. The
 * name-based calls turn a name into a path and hand it to the path-based ones, which do the work.
 * Claiming creates the file if needed and keeps its descriptor in the returned object; testing
 * opens a descriptor of its own and drops it on return.
 */
#include "platform/named_lock.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/names.h"

namespace fs = std::filesystem;

namespace tulmo::platform {

using base::errno_error;
using base::fail;

namespace {

flock whole_file(short type) {
    flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // to the end, however long the file grows
    fl.l_pid = 0;  // required for OFD locks
    return fl;
}

}  // namespace

base::Result<std::optional<NamedLock>> NamedLock::try_acquire(std::string_view name) {
    auto path = TULMO_TRY(runtime_object_path(name, ".lock"));
    return try_acquire_path(path);
}

base::Result<std::optional<NamedLock>> NamedLock::try_acquire_path(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return fail(errno_error(fmt::format("{} açılamadı", path.string()), errno));
    flock fl = whole_file(F_WRLCK);
    if (::fcntl(fd.get(), F_OFD_SETLK, &fl) != 0) {
        // Saved at once, since the formatting below may change errno.
        int err = errno;
        // Another holder is an ordinary outcome, an empty optional inside a successful result;
        // other errors are failures.
        if (err == EAGAIN || err == EACCES) return std::optional<NamedLock>();
        return fail(errno_error(fmt::format("{} kilitlenemedi", path.string()), err));
    }
    return std::optional<NamedLock>(NamedLock(path, std::move(fd)));
}

base::Result<bool> NamedLock::is_held(std::string_view name) {
    auto path = TULMO_TRY(runtime_object_path(name, ".lock"));
    return is_held_path(path);
}

base::Result<bool> NamedLock::is_held_path(const fs::path& path) {
    // No O_CREAT here, so testing a name leaves no file behind.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
        if (errno == ENOENT) return false;
        return fail(errno_error(fmt::format("{} açılamadı", path.string()), errno));
    }
    flock fl = whole_file(F_WRLCK);
    if (::fcntl(fd.get(), F_OFD_GETLK, &fl) != 0) {
        return fail(errno_error(fmt::format("{} kilidi sınanamadı", path.string()), errno));
    }
    // The kernel sets l_type to F_UNLCK when the write lock could have been placed; otherwise it
    // fills in the conflicting lock.
    return fl.l_type != F_UNLCK;
}

}  // namespace tulmo::platform
