// tulmo-devtool translate --tier cpu|gpu --from L --to L TEXT: one translation
// on the engine and the current model of the tools folder (the base model),
// as the translator runs it: the way to try a supplied llama-server.

#include <cstdio>
#include <optional>
#include <string>

#include "commands.h"
#include "settings/enums.h"
#include "translator/translation_engine.h"

namespace tulmo::devtool {

namespace {

constexpr std::string_view kUsage = "translate --tier cpu|gpu --from L --to L TEXT";

}  // namespace

int cmd_translate(Args args) {
    std::optional<core::TranslatorTier> tier;
    std::string from, to;
    std::size_t i = 0;
    for (; i + 1 < args.size(); i += 2) {
        if (args[i] == "--tier" && args[i + 1] == "cpu")
            tier = core::TranslatorTier::Cpu;
        else if (args[i] == "--tier" && args[i + 1] == "gpu")
            tier = core::TranslatorTier::Gpu;
        else if (args[i] == "--from")
            from = std::string(args[i + 1]);
        else if (args[i] == "--to")
            to = std::string(args[i + 1]);
        else
            break;
    }
    if (!tier || from.empty() || to.empty() || i + 1 != args.size()) return usage(kUsage);
    auto out = core::translate_text(*tier, args[i], from, to);
    core::stop_translator_engine();
    if (!out) return report(out.error());
    std::printf("%s\n", out->c_str());
    return 0;
}

}  // namespace tulmo::devtool
