// tulmo-devtool tts [--voice ID] [--rate R] TEXT OUT.wav: speaks TEXT into a
// WAV file as the core does; tts --voices prints the installed voices, one
// "id<TAB>lang<TAB>name" line each.

#include "speech/tts.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "commands.h"

namespace tulmo::devtool {

namespace {

constexpr std::string_view kUsage = "tts [--voice ID] [--rate R] TEXT OUT.wav | tts --voices";

int print_voices() {
    auto voices = core::list_tts_voices();
    if (!voices) return report(voices.error());
    for (const auto& v : *voices)
        std::printf("%s\t%s\t%s\n", v.id.c_str(), v.lang.c_str(), v.name.c_str());
    return 0;
}

}  // namespace

int cmd_tts(Args args) {
    if (args.size() == 1 && args[0] == "--voices") return print_voices();
    std::optional<std::string> voice;
    double rate = 1.0;
    std::size_t i = 0;
    for (; i + 1 < args.size(); i += 2) {
        if (args[i] == "--voice") {
            voice = std::string(args[i + 1]);
        } else if (args[i] == "--rate") {
            auto a = args[i + 1];
            auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), rate);
            if (ec != std::errc() || end != a.data() + a.size()) return usage(kUsage);
        } else {
            break;
        }
    }
    if (args.size() - i != 2) return usage(kUsage);
    std::string out(args[i + 1]);
    if (auto s = core::speak_text(args[i], voice, rate, out); !s) return report(s.error());
    return 0;
}

}  // namespace tulmo::devtool
