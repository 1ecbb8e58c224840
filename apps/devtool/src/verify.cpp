// tulmo-devtool verify <file> <digest>: the downloads' digest check. As in the
// core, a file that does not match is removed.

#include <cstdio>
#include <string>

#include "commands.h"
#include "net/download.h"

namespace tulmo::devtool {

int cmd_verify(Args args) {
    if (args.size() != 2 || args[0].starts_with("--")) return usage("verify <file> <digest>");
    if (auto st = core::verify_large_file_sha256(std::string(args[0]), args[1], "dosya"); !st)
        return report(st.error());
    std::printf("tamam\n");
    return 0;
}

}  // namespace tulmo::devtool
