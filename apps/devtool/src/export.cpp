// tulmo-devtool export <source> <destination> <format> [--kbps N]: runs the
// converter and prints the written size.

#include "engine/export.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "commands.h"

namespace tulmo::devtool {

int cmd_export(Args args) {
    constexpr std::string_view kUsage =
        "export <source> <destination> <wav|flac|ogg|mp3|m4a> [--kbps N]";
    std::vector<std::string_view> pos;
    // The bit rate handed to the converter when --kbps is not given.
    std::uint32_t kbps = 160;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A --kbps without a value is kept as a positional word; after the three real ones it
        // makes four, which ends in the usage line.
        if (args[i] == "--kbps" && i + 1 < args.size()) {
            std::string_view v = args[++i];
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), kbps);
            // The number must fill the word, so "128k" is refused instead of being read as 128.
            if (ec != std::errc() || p != v.data() + v.size()) return usage(kUsage);
        } else {
            pos.push_back(args[i]);
        }
    }
    if (pos.size() != 3) return usage(kUsage);
    auto format = engine::parse_export_format(pos[2]);
    if (!format) return usage(kUsage);

    auto size = engine::export_audio(std::string(pos[0]), std::string(pos[1]), *format, kbps);
    if (!size) return report(size.error());
    // The cast makes the argument match %llu whatever integer type the size has.
    std::printf("size=%llu\n", static_cast<unsigned long long>(*size));
    return 0;
}

}  // namespace tulmo::devtool
