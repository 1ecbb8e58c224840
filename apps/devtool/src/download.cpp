// tulmo-devtool download <url> <file> --sha256 <digest>: the verified fresh
// download the core's downloaders make: <file>.part while the bytes arrive,
// <file>.download once complete, then the digest check, and only then the
// final name. Prints the file's path.

#include "net/download.h"

#include <cstdio>
#include <string>

#include "commands.h"
#include "net/files.h"

namespace tulmo::devtool {

int cmd_download(Args args) {
    constexpr std::string_view kUsage = "download <url> <file> --sha256 <digest>";
    if (args.size() != 4 || args[2] != "--sha256") return usage(kUsage);
    std::filesystem::path final_path{std::string(args[1])};
    core::FreshTransfer t;
    t.url = std::string(args[0]);
    t.download_path = core::download_name_for(final_path);
    if (auto st = core::fresh_download(t, core::write_download_chunk); !st)
        return report(st.error());
    if (auto st = core::verify_large_file_sha256(t.download_path, args[3], "dosya"); !st)
        return report(st.error());
    if (auto st = core::net_files::rename_replacing(t.download_path, final_path); !st)
        return report(st.error());
    std::printf("%s\n", final_path.c_str());
    return 0;
}

}  // namespace tulmo::devtool
