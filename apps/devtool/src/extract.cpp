// tulmo-devtool extract <archive> <folder> [--tar-gz]: installs every member
// of a zip (or, with --tar-gz or a ".tar.gz"/".tgz" name, a gzip tar) archive
// flattened into the folder, as the core installs a downloaded engine.
// Prints the number of members written.

#include <cstdio>
#include <string>

#include "commands.h"
#include "net/archive.h"

namespace tulmo::devtool {

int cmd_extract(Args args) {
    constexpr std::string_view kUsage = "extract <archive> <folder> [--tar-gz]";
    if (args.size() < 2 || args.size() > 3 || args[0].starts_with("--")) return usage(kUsage);
    bool tar_gz = core::is_tar_gz_address(args[0]);
    if (args.size() == 3) {
        if (args[2] != "--tar-gz") return usage(kUsage);
        tar_gz = true;
    }
    auto n = core::install_engine_archive(std::string(args[0]), tar_gz, std::string(args[1]),
                                          [](std::string_view) { return true; });
    if (!n) return report(n.error());
    std::printf("%zu\n", *n);
    return 0;
}

}  // namespace tulmo::devtool
