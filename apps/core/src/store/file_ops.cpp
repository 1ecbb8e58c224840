#include "store/file_ops.h"

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tulmo::core {

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
    if (this != &o) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = o.m_fd;
        o.m_fd = -1;
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (m_fd >= 0) ::close(m_fd);
}

std::expected<FileHandle, int> FileHandle::open_read(const fs::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(errno);
    return FileHandle(fd);
}

std::expected<std::size_t, int> FileHandle::read(std::span<std::uint8_t> out) {
    for (;;) {
        ssize_t n = ::read(m_fd, out.data(), out.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(errno);
    }
}

std::expected<std::vector<std::uint8_t>, int> read_whole_file(const fs::path& path) {
    auto f = FileHandle::open_read(path);
    if (!f) return std::unexpected(f.error());
    std::vector<std::uint8_t> data;
    struct stat st {};
    if (::fstat(f->fd(), &st) == 0 && st.st_size > 0) {
        data.reserve(static_cast<std::size_t>(st.st_size));
    }
    // Reads into spare capacity; grows when the file was longer than stat said.
    constexpr std::size_t kChunk = 1 << 20;
    for (;;) {
        std::size_t used = data.size();
        std::size_t want = data.capacity() > used ? data.capacity() - used : kChunk;
        data.resize(used + want);
        auto n = f->read(std::span(data.data() + used, want));
        if (!n) return std::unexpected(n.error());
        data.resize(used + *n);
        if (*n == 0) break;
    }
    return data;
}

namespace {

std::expected<void, int> write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return {};
}

}  // namespace

std::expected<void, int> copy_to_new_file(const fs::path& from, const fs::path& to) {
    auto src = FileHandle::open_read(from);
    if (!src) return std::unexpected(src.error());
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(errno);
    FileHandle dst(fd);
    auto fail = [&](int err) -> std::expected<void, int> {
        dst = FileHandle();
        ::unlink(to.c_str());
        return std::unexpected(err);
    };
    // 256 KiB: large enough that the copy is bound by the disk, not by calls.
    std::vector<std::uint8_t> buf(256 * 1024);
    for (;;) {
        auto n = src->read(buf);
        if (!n) return fail(n.error());
        if (*n == 0) break;
        if (auto w = write_all(dst.fd(), buf.data(), *n); !w) return fail(w.error());
    }
    if (::fsync(dst.fd()) != 0) return fail(errno);
    return {};
}

std::expected<void, int> rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    if (err != EINVAL && err != ENOSYS) return std::unexpected(err);
    // File systems without RENAME_NOREPLACE: a hard link fails when the target
    // exists, then the temporary name goes.
    if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
    ::unlink(from.c_str());
    return {};
}

void sync_folder(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool create_private_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::expected<void, int> remove_empty_folder(const fs::path& dir) {
    if (::rmdir(dir.c_str()) != 0) return std::unexpected(errno);
    return {};
}

std::uint32_t current_uid() { return static_cast<std::uint32_t>(::getuid()); }

}  // namespace tulmo::core
