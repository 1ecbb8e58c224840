// tulmo-devtool sha256 <file>: the file's SHA-256 as the downloads compute it
// (64 KiB reads), 64 lowercase hexadecimal digits.

#include <cstdio>
#include <string>

#include "platform/net/crypto.h"

#include "commands.h"

namespace tulmo::devtool {

int cmd_sha256(Args args) {
    if (args.size() != 1 || args[0].starts_with("--")) return usage("sha256 <file>");
    auto d = platform::net::sha256_file_hex(std::string(args[0]));
    if (!d) return report(d.error());
    std::printf("%s\n", d->c_str());
    return 0;
}

}  // namespace tulmo::devtool
