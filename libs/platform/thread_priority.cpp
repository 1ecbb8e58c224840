/*
 * Sets and reads the nice value of the calling thread by its kernel thread id.
 */
#include "platform/thread_priority.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tulmo::platform {

namespace {
constexpr int kLowestNice = 19;

id_t current_tid() { return static_cast<id_t>(::syscall(SYS_gettid)); }
}  // namespace

base::Status set_current_thread_lowest_priority() {
    if (::setpriority(PRIO_PROCESS, current_tid(), kLowestNice) != 0)
        return std::unexpected(base::errno_error("iş parçacığı önceliği ayarlanamadı", errno));
    return {};
}

int current_thread_nice() {
    // A nice value of -1 is valid and also getpriority's failure result; a cleared errno lets a
    // caller tell them apart.
    errno = 0;
    return ::getpriority(PRIO_PROCESS, current_tid());
}

}  // namespace tulmo::platform
