/*
 * Thin wrappers over the POSIX file calls, each turning a failure into its errno value. The open
 * functions go through open_fd and hand the descriptor to a File, which closes it on destruction
 * unless close or release took it out first. Reads, writes and locks repeat after EINTR, and the
 * write loops go on until the whole span is written. The path functions below hold no state; those
 * that inspect an entry use lstat and so describe a link itself.
 */
#include "platform/file.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tulmo::platform {

namespace {

// The caller owns the raw descriptor that comes back. Close-on-exec is set within the open itself,
// so no fork and exec in another thread can slip in between.
FileResult<int> open_fd(const fs::path& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(errno);
    return fd;
}

}  // namespace

File::File(File&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}

File& File::operator=(File&& o) noexcept {
    // Without this check a self-move would close the descriptor and then keep its number.
    if (this != &o) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(o.m_fd, -1);
    }
    return *this;
}

File::~File() {
    if (m_fd >= 0) ::close(m_fd);
}

// The type is tested on the open descriptor, not on the path, so the file that was checked is the
// file returned even if the path changes meanwhile. O_NOCTTY keeps a terminal device from becoming
// the controlling terminal before it is refused.
FileResult<File> File::open_read(const fs::path& path) {
    // O_NONBLOCK: opening a FIFO with no writer would wait for one for ever.
    auto fd = open_fd(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) return std::unexpected(fd.error());
    // From here `file` owns the descriptor, so the early returns below close it.
    File file(*fd);
    struct stat st {};
    if (::fstat(*fd, &st) != 0) return std::unexpected(errno);
    // Folders are tested first because the next test would report them as kNotRegularFile too.
    if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
    if (!S_ISREG(st.st_mode)) return std::unexpected(kNotRegularFile);
    // Regular files never block; the flag goes so that reads stay plain.
    int flags = ::fcntl(*fd, F_GETFL);
    if (flags >= 0) ::fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

FileResult<File> File::create_new(const fs::path& path, std::uint32_t mode) {
    // O_EXCL makes the existence test and the creation one step, and it refuses a symbolic link at
    // the path as well, even a dangling one.
    auto fd = open_fd(path, O_WRONLY | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
    if (!fd) return std::unexpected(fd.error());
    return File(*fd);
}

FileResult<File> File::create_or_truncate(const fs::path& path, std::uint32_t mode) {
    auto fd = open_fd(path, O_WRONLY | O_CREAT | O_TRUNC, static_cast<mode_t>(mode));
    if (!fd) return std::unexpected(fd.error());
    return File(*fd);
}

FileResult<std::size_t> File::read(std::span<std::uint8_t> out) {
    for (;;) {
        ssize_t n = ::read(m_fd, out.data(), out.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(errno);
    }
}

FileResult<void> File::write_all(std::span<const std::uint8_t> bytes) {
    // write may take fewer bytes than offered: if 4 of 10 go out, the next round offers the
    // remaining 6. An empty span makes no call at all.
    while (!bytes.empty()) {
        ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

FileResult<void> File::write_all_at(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(m_fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        // Span and offset move together: after 4 of 10 bytes at offset 100, the other 6 go to 104.
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

FileResult<void> File::sync() {
    if (::fsync(m_fd) != 0) return std::unexpected(errno);
    return {};
}

FileResult<std::uint64_t> File::size() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return std::unexpected(errno);
    return static_cast<std::uint64_t>(st.st_size);
}

FileResult<void> File::close() {
    // Emptied before the close, so neither the destructor nor a second close() touches this number
    // again. On an empty File the call succeeds and does nothing.
    const int fd = std::exchange(m_fd, -1);
    if (fd < 0) return {};
    // The descriptor is gone even when close reports EINTR; repeating it
    // could close another thread's new descriptor.
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(errno);
    return {};
}

FileResult<bool> File::try_lock() {
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return true;
        // Held through another open, which is an answer and not an error.
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) return std::unexpected(errno);
    }
}

int File::release() { return std::exchange(m_fd, -1); }

FileResult<void> rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    // Only these two codes, for a flag or a call the system lacks, lead to the fallback; EEXIST
    // and the rest are final.
    if (err != EINVAL && err != ENOSYS) return std::unexpected(err);
    // File systems without RENAME_NOREPLACE: a hard link fails when the target
    // exists, then the temporary name goes.
    if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
    ::unlink(from.c_str());
    return {};
}

FileResult<void> rename_replace(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    return std::unexpected(errno);
}

void sync_dir(const fs::path& dir) {
    // fsync needs a descriptor, so the folder itself is opened; O_DIRECTORY makes the open fail
    // for anything else.
    auto fd = open_fd(dir, O_RDONLY | O_DIRECTORY);
    if (!fd) return;
    ::fsync(*fd);
    ::close(*fd);
}

FileResult<void> create_dir_new(const fs::path& dir, std::uint32_t mode) {
    if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0) return std::unexpected(errno);
    return {};
}

FileResult<void> remove_empty_dir(const fs::path& dir) {
    // rmdir itself refuses a folder with entries and a path that is not a folder, so no test
    // beforehand is needed.
    if (::rmdir(dir.c_str()) != 0) return std::unexpected(errno);
    return {};
}

FileResult<void> set_mode(const fs::path& path, std::uint32_t mode) {
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) return std::unexpected(errno);
    return {};
}

FileResult<FileOwnerMode> owner_and_mode(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno);
    // The mask drops the file type bits: 0100644 becomes 0644.
    return FileOwnerMode{static_cast<std::uint32_t>(st.st_uid),
                         static_cast<std::uint32_t>(st.st_mode & 07777)};
}

bool owned_by_me_and_private(const fs::path& path) {
    auto owner = owner_and_mode(path);
    // 0600 & 077 is 0 and passes; 0640 & 077 is 040 and fails. A path that cannot be examined
    // counts as not private.
    return owner && owner->uid == current_uid() && (owner->mode & 077) == 0;
}

FileResult<EntryStat> stat_entry(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno);
    // Seconds are widened before the multiplication: 2 s and 5 ns give 2,000,000,005.
    return EntryStat{
        S_ISREG(st.st_mode),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
        static_cast<std::uint64_t>(st.st_size)};
}

std::uint32_t current_uid() { return static_cast<std::uint32_t>(::getuid()); }

std::int32_t current_pid() { return static_cast<std::int32_t>(::getpid()); }

}  // namespace tulmo::platform
