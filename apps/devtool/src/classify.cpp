// tulmo-devtool classify <file>...: the sound kind of each file with the
// models of the tools folder (TULMO_TOOLS_DIR applies), one JSON line per
// file: {"confirmed", "kind", "music", "speech", "sure"}, {"kind": "none"} for
// silence, or the error with its causes.

#include "speech/classify.h"

#include <cstdio>
#include <string>

#include "base/json.h"

#include "commands.h"

namespace tulmo::devtool {

int cmd_classify(Args args) {
    if (args.empty() || args[0].starts_with("--")) return usage("classify <file>...");
    int code = 0;
    for (auto file : args) {
        auto r = core::classify_sound(std::string(file));
        if (!r) {
            std::printf("%s\n", r.error().error.text().c_str());
            code = 1;
            continue;
        }
        base::Json line;
        if (!*r) {
            line = {{"kind", "none"}};
        } else {
            const auto& k = **r;
            line = {{"confirmed", k.confirmed},
                    {"kind", std::string(core::sound_kind_text(k.kind))},
                    {"music", k.music},
                    {"speech", k.speech},
                    {"sure", k.sure}};
        }
        std::printf("%s\n", line.dump().c_str());
    }
    std::fflush(stdout);
    return code;
}

}  // namespace tulmo::devtool
