/*
 * Finds the running executable through /proc/self/exe, swaps the last component of its path for
 * the given name and execs the result, so control comes back only with an error.
 */
#include "platform/exec.h"

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include <unistd.h>

namespace tulmo::platform {

base::Error replace_with_sibling(std::string_view name, std::span<char* const> args) {
    char self[PATH_MAX];
    // readlink writes no terminator, so the path below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return base::errno_error("programın yolu bulunamadı", errno);
    std::string path(self, static_cast<std::size_t>(n));
    // The slash stays: "/opt/app/main" becomes "/opt/app/", ready for the name.
    path.resize(path.rfind('/') + 1);
    path.append(name);
    std::vector<char*> argv;
    // Two more than `args`: argv[0] in front and the null pointer that execv needs at the end.
    argv.reserve(args.size() + 2);
    argv.push_back(path.data());
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    return base::errno_error(path + " başlatılamadı", errno);
}

}  // namespace tulmo::platform
