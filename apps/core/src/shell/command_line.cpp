/*
 * Decides from the arguments whether the process should go on to start the core. With no arguments
 * it returns nothing and start-up may proceed; otherwise it prints an answer or a refusal and
 * returns the exit code, leaving the actual exit to the caller.
 */
#include "shell/command_line.h"

#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "protocol/version.h"

namespace tulmo::core {

namespace {

constexpr std::string_view kUsage =
    "Kullanım: tulmo-core [--help | --version]\n"
    "\n"
    "Tulmo'nun çekirdeği: ses motoru, ses kütüphanesi ve kullanıcıya özel bir soket\n"
    "üzerinde JSON-RPC sunucusu. Bağımsız değişken almadan çalışır, Ctrl-C ya da\n"
    "SIGTERM ile durur; günlüğü standart hataya ve veri klasöründeki core.log'a yazar.\n"
    "\n"
    "  -h, --help     bu yardımı yazar\n"
    "  -V, --version  sürümü yazar\n"
    "\n"
    "Ortam değişkenleri:\n"
    "  TULMO_DATA_DIR       veri klasörü (yoksa $XDG_DATA_HOME/Tulmo, o da yoksa\n"
    "                       ~/.local/share/Tulmo)\n"
    "  TULMO_TOOLS_DIR      araç klasörü (yoksa $XDG_DATA_HOME/Tulmo/tools)\n"
    "  TULMO_PIPE           soketin adı, '/' içeriyorsa tam yolu (yoksa\n"
    "                       Tulmo.Core.<kullanıcı>)\n"
    "  XDG_RUNTIME_DIR      soketin klasörü $XDG_RUNTIME_DIR/tulmo (yoksa /tmp/tulmo-<uid>)\n"
    "  USERNAME, USER       kullanıcıya özel adlar (yoksa parola kaydındaki ad)\n"
    "  PULSE_SERVER         kullanılacak ses sunucusu (PulseAudio ya da pipewire-pulse)\n"
    "  TULMO_AUDIO_BACKEND  \"virtual\": gerçek aygıtlar yerine test aygıtları\n"
    "  TULMO_CABLE_RENDER   güvenli kipte kullanılacak sanal kablonun adı\n"
    "                       (yoksa \"CABLE Input\")\n"
    "  DISPLAY              kısayollar ve tepsi için X ekranı (yoksa kısayol yok)\n"
    "  LC_ALL, LC_MESSAGES, LANG  kayıtlı dil yokken tepsinin dili\n";

}  // namespace

std::optional<int> handle_command_line(int argc, char** argv) {
    // Also covers an argc of 0, so argv[1] is read only when it exists.
    if (argc < 2) return std::nullopt;
    const std::string_view arg = argv[1];
    // The option must stand alone; with anything after it, control falls through to the refusal
    // below.
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
        // Output may still sit in the buffer, so a write error, such as a full disk, can surface
        // only at the flush; it turns the exit code into 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 2 && (arg == "--version" || arg == "-V")) {
        fmt::print("tulmo-core {}\n", kCoreVersion);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // The first argument that is not understood is named; the rest are not.
    const std::string_view bad =
        (arg == "--help" || arg == "-h" || arg == "--version" || arg == "-V") ? argv[2] : arg;
    // A known option reaches this point only when argc is above 2, so argv[2] exists: "--help foo"
    // names foo, and "foo --help" names foo as well.
    fmt::print(stderr, "tulmo-core: bilinmeyen bağımsız değişken: {} (bkz. tulmo-core --help)\n",
               bad);
    return 2;
}

}  // namespace tulmo::core
