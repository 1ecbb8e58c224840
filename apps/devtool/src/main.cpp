// tulmo-devtool: runs engine functions from the command line so that their
// behaviour can be checked from outside.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mf_child.h"

#include "commands.h"
#include "translator/hardware.h"

namespace {

using namespace tulmo::devtool;

struct Command {
    std::string_view name;
    std::string_view usage;
    int (*run)(Args);
};

// One line per subcommand.
constexpr Command kCommands[] = {
    {"decode", "decode <in> [--out f32le-file]", cmd_decode},
    {"export", "export <source> <destination> <wav|flac|ogg|mp3|m4a> [--kbps N]", cmd_export},
    {"resample", "resample <in.f32le> <channels> <from> <to> <out>", cmd_resample},
    {"loudness", "loudness <file>", cmd_loudness},
    {"mix", "mix --script <file>", cmd_mix},
    {"effects", "effects <in> <out.wav> [field=value ...] [--select start:end]", cmd_effects},
    {"trim", "trim <in> <out.wav> start:end ... [--fade ms]", cmd_trim},
    {"http", "http <url> [--method M] [--header \"Name: value\"]... [--data text] [--max bytes]",
     cmd_http},
    {"download", "download <url> <file> --sha256 <digest>", cmd_download},
    {"sha256", "sha256 <file>", cmd_sha256},
    {"verify", "verify <file> <digest>", cmd_verify},
    {"extract", "extract <archive> <folder> [--tar-gz]", cmd_extract},
    {"vc", "vc --model PATH [--speaker N] [--pitch S] [--formant F] [--expressiveness E] in out",
     cmd_vc},
    {"vc-info", "vc-info PATH", cmd_vc_info},
    {"voice-block", "voice-block <pitch|psola|vocoder|reverb|effects|clean> <in> [out.wav] ...",
     cmd_voice_block},
    {"voice-chain", "voice-chain --rate R [--preset ID | --params JSON] [--clean-profile ID | ...]",
     cmd_voice_chain},
    {"tts", "tts [--voice ID] [--rate R] TEXT OUT.wav | tts --voices", cmd_tts},
    {"classify", "classify <file>...", cmd_classify},
    {"stt", "stt [--gpu-first] [--engine PATH] [--model PATH] [--lang L] FILE | stt --parse FILE",
     cmd_stt},
    {"stt-install", "stt-install --quality fast|balanced|best [--tier gpu|cpu|lite]",
     cmd_stt_install},
    {"clipboard", "clipboard get | clipboard set TEXT", cmd_clipboard},
    {"hardware", "hardware", cmd_hardware},
    {"translate", "translate --tier cpu|gpu --from L --to L TEXT", cmd_translate},
};

int help() {
    std::fputs("kullanım: tulmo-devtool <komut> ...\n", stderr);
    for (const auto& c : kCommands)
        std::fprintf(stderr, "  %.*s\n", int(c.usage.size()), c.usage.data());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The decoder fallback starts this very program as its sandboxed child.
    if (auto code = tulmo::engine::run_mf_decoder_child(argc, argv)) return *code;
    // The hardware probe starts this program as its graphics probe child.
    if (auto code = tulmo::core::run_gpu_probe_child(argc, argv)) return *code;
    if (argc < 2) return help();
    std::string_view name = argv[1];
    std::vector<std::string_view> args(argv + 2, argv + argc);
    for (const auto& c : kCommands)
        if (c.name == name) return c.run(args);
    return help();
}
