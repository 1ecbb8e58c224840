/*
 * Asks statvfs about the volume that holds a path and turns its block counts into bytes, or into
 * an error naming the path.
 */
#include "platform/disk_space.h"

#include <cerrno>

#include <sys/statvfs.h>

namespace tulmo::platform {

base::Result<std::uint64_t> free_bytes_for_user(const std::filesystem::path& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) {
        return base::fail(base::errno_error("boş alan okunamadı: " + path.string(), errno));
    }
    // Both factors are widened before multiplying, so the product is 64-bit: 1,000 blocks of 4,096
    // bytes give 4,096,000.
    return std::uint64_t(st.f_bavail) * std::uint64_t(st.f_frsize);
}

}  // namespace tulmo::platform
