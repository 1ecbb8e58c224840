// tulmo-ui: the window of Tulmo. Test switches exist only in builds with the
// test hooks; this file alone reads them, so that a build without the hooks
// cannot be talked into them.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/version.h"
#include "platform/signals.h"

#include "ui_main.h"

namespace {

constexpr std::string_view kUsage =
    "Kullanım: tulmo-ui [--help | --version | --overlay | tulmo:BAĞLANTI]\n"
    "\n"
    "Tulmo'nun penceresi. Çekirdek (tulmo-core) çalışmıyorsa onu başlatır; bir\n"
    "pencere zaten açıksa onu öne getirir ve ona verilen bağlantıyı iletir.\n"
    "\n"
    "  -h, --help       bu yardımı yazar\n"
    "  -V, --version    sürümü yazar\n"
    "  --overlay        oyun içi katmanı çalıştırır\n"
    "  tulmo:BAĞLANTI   bir paylaşım bağlantısını açar\n"
    "\n"
    "Ortam değişkenleri:\n"
    "  TULMO_DATA_DIR   veri klasörü (yoksa $XDG_DATA_HOME/Tulmo, o da yoksa\n"
    "                   ~/.local/share/Tulmo)\n"
    "  TULMO_PIPE       çekirdeğin soketi (bkz. tulmo-core --help)\n"
    "  DISPLAY          pencerenin X ekranı\n"
    "  LC_ALL, LC_MESSAGES, LANG  kayıtlı dil yokken pencerenin dili\n";

// --help and --version answer at once, as tulmo-core's do; nothing else
// is looked at before the window's own start.
std::optional<int> answer_at_once(int argc, char** argv) {
    if (argc != 2) return std::nullopt;
    const std::string_view arg = argv[1];
    if (arg == "--help" || arg == "-h") {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (arg == "--version" || arg == "-V") {
        fmt::print("tulmo-ui {}\n", tulmo::base::kProjectVersion);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto code = answer_at_once(argc, argv)) return *code;
    tulmo::platform::prepare_process_signals();
    tulmo::ui::UiOptions options;
    options.argv.assign(argv, argv + argc);
    for (std::size_t i = 1; i < options.argv.size(); ++i) {
        const std::string& arg = options.argv[i];
        if (arg == "--test-bridge" || arg == "--test-eval") {
#ifdef TULMO_TEST_HOOKS
            if (arg == "--test-bridge") {
                options.test_bridge = true;
            } else if (i + 1 < options.argv.size()) {
                options.test_eval = options.argv[++i];
            } else {
                std::fprintf(stderr, "tulmo-ui: --test-eval bir dosya ister\n");
                return 2;
            }
#else
            std::fprintf(stderr, "tulmo-ui: %s yalnız sınama yapılarında var\n", arg.c_str());
            return 2;
#endif
        }
    }
    const int code = tulmo::ui::ui_main(options);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
