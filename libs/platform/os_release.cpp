#include "platform/os_release.h"

#include <sys/utsname.h>

namespace tulmo::platform {

std::optional<std::string> kernel_release() {
    struct utsname u {};
    if (::uname(&u) != 0) return std::nullopt;
    return std::string(u.release);
}

}  // namespace tulmo::platform
