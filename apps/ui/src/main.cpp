// tulmo-ui: the window of Tulmo. Test switches exist only in builds with the
// test hooks; this file alone reads them, so that a build without the hooks
// cannot be talked into them.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/signals.h"

#include "ui_main.h"

int main(int argc, char** argv) {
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
