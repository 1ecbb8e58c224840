// tulmo-devtool: runs engine functions from the command line so that their
// behaviour can be checked from outside.
//
// Each command is a program of its own beside this one, tulmo-devtool-<name>,
// linked with only what that command needs: a program that links everything
// (FFmpeg's codecs, the network, the desktop, speech) spends tens of
// milliseconds of every start in the loader before a one-line command begins.
// This one only finds the command and becomes its program, in the same
// process.

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "platform/exec.h"

namespace {

struct Command {
    std::string_view name;
    std::string_view usage;
};

// One line per subcommand; each has its program (apps/devtool/CMakeLists.txt).
constexpr Command kCommands[] = {
    {"decode", "decode <in> [--out f32le-file]"},
    {"export", "export <source> <destination> <wav|flac|ogg|mp3|m4a> [--kbps N]"},
    {"resample", "resample <in.f32le> <channels> <from> <to> <out>"},
    {"loudness", "loudness <file>"},
    {"mix", "mix --script <file>"},
    {"effects", "effects <in> <out.wav> [field=value ...] [--select start:end]"},
    {"trim", "trim <in> <out.wav> start:end ... [--fade ms]"},
    {"http", "http <url> [--method M] [--header \"Name: value\"]... [--data text] [--max bytes]"},
    {"download", "download <url> <file> --sha256 <digest>"},
    {"sha256", "sha256 <file>"},
    {"verify", "verify <file> <digest>"},
    {"extract", "extract <archive> <folder> [--tar-gz]"},
    {"vc", "vc --model PATH [--speaker N] [--pitch S] [--formant F] [--expressiveness E] in out"},
    {"vc-info", "vc-info PATH"},
    {"voice-block", "voice-block <pitch|psola|vocoder|reverb|effects|clean> <in> [out.wav] ..."},
    {"voice-chain",
     "voice-chain --rate R [--preset ID | --params JSON] [--clean-profile ID | ...]"},
    {"tts", "tts [--voice ID] [--rate R] TEXT OUT.wav | tts --voices"},
    {"classify", "classify <file>..."},
    {"stt", "stt [--gpu-first] [--engine PATH] [--model PATH] [--lang L] FILE | stt --parse FILE"},
    {"stt-install", "stt-install --quality fast|balanced|best [--tier gpu|cpu|lite]"},
    {"clipboard", "clipboard get | clipboard set TEXT"},
    {"hardware", "hardware"},
    {"translate", "translate --tier cpu|gpu --from L --to L TEXT"},
};

int help() {
    std::fputs("kullanım: tulmo-devtool <komut> ...\n", stderr);
    for (const auto& c : kCommands)
        std::fprintf(stderr, "  %.*s\n", int(c.usage.size()), c.usage.data());
    return 2;
}

// The exit code of a command whose program could not be started, as a shell
// gives for a program it cannot run.
constexpr int kNotStarted = 127;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return help();
    const std::string_view name = argv[1];
    for (const auto& c : kCommands) {
        if (c.name != name) continue;
        const auto error = tulmo::platform::replace_with_sibling(
            "tulmo-devtool-" + std::string(name), std::span(argv + 2, argv + argc));
        std::fprintf(stderr, "Hata: %s\n", error.text().c_str());
        return kNotStarted;
    }
    return help();
}
