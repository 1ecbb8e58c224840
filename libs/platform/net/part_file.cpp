/*
 * Writes a file that can only grow at its end or be cut to nothing, and turns failed system calls
 * into errors carrying errno's text. open hands the descriptor to the AppendFile, write and
 * truncate use it, and close takes it out again, so close comes last.
 */
#include "platform/net/part_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace tulmo::platform::net {

namespace fs = std::filesystem;
using base::fail;
using base::Result;
using base::Status;

namespace {

std::unexpected<base::Error> system_error() { return fail(base::errno_text(errno)); }

}  // namespace

Result<AppendFile> AppendFile::open(const fs::path& path) {
    for (;;) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) return AppendFile(UniqueFd(fd));
        if (errno != EINTR) return system_error();
    }
}

Status AppendFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(m_fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_error();
        }
        // The system may accept fewer bytes than asked; the rest goes out in the next round.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status AppendFile::truncate() {
    // O_APPEND puts every later write at the new end, 0.
    if (::ftruncate(m_fd.get(), 0) != 0) return system_error();
    return {};
}

Status AppendFile::close() {
    if (!m_fd.valid()) return {};
    // Released first, so the UniqueFd cannot close the same number again; a second call finds it
    // invalid and succeeds.
    int fd = m_fd.release();
    bool synced = ::fsync(fd) == 0;
    // Saved now because ::close may overwrite errno.
    int sync_errno = errno;
    // Linux frees the descriptor even on EINTR; a retry could close one that another thread has
    // just been given.
    bool closed = ::close(fd) == 0 || errno == EINTR;
    if (!synced) return fail(base::errno_text(sync_errno));
    if (!closed) return system_error();
    return {};
}

}  // namespace tulmo::platform::net
