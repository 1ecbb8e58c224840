// A stand-in for whisper-cli in tests: it reads the engine's flags, checks
// the input WAV, and writes "<-of>.json" in the engine's full format. What it
// does is scripted by "control.json" beside the executable:
//   {"mode": "ok" | "exit" | "crash" | "hang" | "no_output" | "bad_json" |
//            "output_link" | "output_fifo" | "output_size",
//    "target": "/dev/zero" (the link's), "size": n (a sparse output of n bytes),
//    "code": 1, "delay_ms": 0, "stderr_bytes": 0, "language": "tr",
//    "segments": [{"from": 0, "to": 1000, "text": " Merhaba",
//                  "tokens": [{"text": " Merhaba", "from": 0, "to": 1000}]}]}
// Each run appends one JSON line to "runs.log" beside it at the start (argv,
// working folder, pid, where descriptors 0-2 lead, the WAV's header fields
// and sample count) and one at the end.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The link /proc/self/exe leads to the running binary, so control.json and runs.log are found
// beside it whatever the working folder is. If the link can't be read, the path is empty and both
// names resolve against the working folder.
fs::path self_dir() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

// A file that can't be opened gives an empty string, not an error. main relies on this: an absent
// control.json then fails to parse, and an absent WAV fails the header check.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so it is flushed and closed at the end of the statement. That keeps
// the start line in the log even when the run later crashes or is killed.
void append_log(const json& line) {
    std::ofstream(self_dir() / "runs.log", std::ios::app) << line.dump() << "\n";
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Ends with status 0 and, as main calls it before logging, leaves no line in runs.log; a caller
// sees a successful exit without output.
int usage() {
    std::printf("usage: whisper-cli [options] file0 file1 ...\n");
    return 0;
}

// Each byte goes through uint8_t so that 0x80 and above doesn't sign-extend where char is signed.
// The bytes 80 3E 00 00 give 0x3E80, or 16000. The caller must make sure that at + 3 is inside the
// string.
std::uint32_t le32(const std::string& s, std::size_t at) {
    return std::uint32_t(std::uint8_t(s[at])) | std::uint32_t(std::uint8_t(s[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(s[at + 3])) << 24;
}
std::uint16_t le16(const std::string& s, std::size_t at) {
    return std::uint16_t(std::uint8_t(s[at]) | std::uint8_t(s[at + 1]) << 8);
}

// The header fields of a 44-byte WAV, or null when it is none.
json wav_fields(const std::string& wav) {
    // compare returns 0 on a match, so a nonzero result means the tag differs. "data" must stand
    // at offset 36, so a WAV with another chunk before its data gives null too.
    if (wav.size() < 44 || wav.compare(0, 4, "RIFF") || wav.compare(8, 8, "WAVEfmt ") ||
        wav.compare(36, 4, "data"))
        return nullptr;
    // The sample count comes from the real file size at two bytes each, not from data_size: 32044
    // bytes give 16000 samples.
    return {{"riff_size", le32(wav, 4)},  {"fmt_size", le32(wav, 16)},
            {"format", le16(wav, 20)},    {"channels", le16(wav, 22)},
            {"rate", le32(wav, 24)},      {"byte_rate", le32(wav, 28)},
            {"block", le16(wav, 32)},     {"bits", le16(wav, 34)},
            {"data_size", le32(wav, 40)}, {"samples", (wav.size() - 44) / 2}};
}

bool wav_acceptable(const json& f, std::size_t size) {
    // The null test must come first, since the lookups need an object. It also means size is at
    // least 44, so the subtractions can't wrap. A 32044-byte file must state data_size 32000 and
    // riff_size 32036.
    return !f.is_null() && f["fmt_size"] == 16 && f["format"] == 1 && f["channels"] == 1 &&
           f["rate"] == 16000 && f["byte_rate"] == 32000 && f["block"] == 2 && f["bits"] == 16 &&
           f["data_size"].get<std::uint64_t>() == size - 44 &&
           f["riff_size"].get<std::uint64_t>() == size - 8;
}

std::string stamp(std::int64_t ms) {
    char buf[32];
    // 3661042 ms becomes "01:01:01,042". Hours aren't wrapped at 24.
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld,%03lld", (long long)(ms / 3600000),
                  (long long)(ms / 60000 % 60), (long long)(ms / 1000 % 60),
                  (long long)(ms % 1000));
    return buf;
}

json engine_output(const json& control, const std::string& model, const std::string& lang) {
    json segments = json::array();
    for (const auto& s : control.value("segments", json::array())) {
        std::int64_t from = s.value("from", 0), to = s.value("to", 0);
        json tokens = json::array();
        for (const auto& t : s.value("tokens", json::array())) {
            // A token without its own times takes those of its segment.
            std::int64_t tf = t.value("from", from), tt = t.value("to", to);
            tokens.push_back({{"text", t.value("text", "")},
                              {"timestamps", {{"from", stamp(tf)}, {"to", stamp(tt)}}},
                              {"offsets", {{"from", tf}, {"to", tt}}},
                              {"id", 1000},
                              {"p", 0.9},
                              {"t_dtw", -1}});
        }
        segments.push_back({{"timestamps", {{"from", stamp(from)}, {"to", stamp(to)}}},
                            {"offsets", {{"from", from}, {"to", to}}},
                            {"text", s.value("text", "")},
                            {"tokens", tokens}});
    }
    return {{"systeminfo", "AVX = 1 | stand-in"},
            {"model", {{"type", "base"}, {"multilingual", true}, {"vocab", 51865}}},
            {"params", {{"model", model}, {"language", lang}, {"translate", false}}},
            {"result", {{"language", control.value("language", lang == "auto" ? "en" : lang)}}},
            {"transcription", segments}};
}

}  // namespace

int main(int argc, char** argv) {
    static const std::set<std::string> kLanguages = {"auto", "en", "tr", "de", "fr", "es"};
    std::string model, file, lang = "en", out_base, prompt;
    bool json_full = false;
    json args = json::array();
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Captures i by reference, so taking a value also moves the argument loop past it. Returns
        // false when the flag is the last argument.
        auto value = [&](std::string& to) {
            if (i + 1 >= argc) return false;
            to = argv[++i];
            return true;
        };
        std::string ignored;
        if (a == "-m") {
            if (!value(model)) return usage();
        } else if (a == "-f") {
            if (!value(file)) return usage();
        } else if (a == "-l") {
            if (!value(lang)) return usage();
        } else if (a == "-t") {
            // The value is unused but must be consumed, or the loop would take it for an unknown
            // argument.
            if (!value(ignored)) return usage();
        } else if (a == "-of") {
            if (!value(out_base)) return usage();
        } else if (a == "--prompt") {
            if (!value(prompt)) return usage();
        } else if (a == "-ojf") {
            json_full = true;
        } else if (a == "-np" || a == "-nt" || a == "-sns" || a == "-tr") {
        } else {
            return usage();
        }
    }
    if (!kLanguages.count(lang)) return usage();

    // With exceptions off, bad or empty text gives a discarded value. That and a non-object become
    // {}, because the value() lookups below need an object; the run then acts as mode "ok" with no
    // segments.
    json control = json::parse(read_all(self_dir() / "control.json"), nullptr, false);
    if (control.is_discarded() || !control.is_object()) control = json::object();

    std::string wav = file.empty() ? std::string() : read_all(file);
    json fds = json::array();
    for (int fd = 0; fd < 3; ++fd) {
        std::error_code ec;
        // A descriptor that is closed is logged as an empty string.
        fds.push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string());
    }
    std::error_code ec;
    // Logged before the input checks, so runs refused with 2, 3 or 4 still leave a start line,
    // though no end line.
    append_log({{"event", "start"},
                {"argv", args},
                {"cwd", fs::current_path(ec).string()},
                {"pid", ::getpid()},
                {"fds", fds},
                {"wav", wav_fields(wav)},
                {"time_ms", now_ms()}});

    // Written in the run's early part, so refused runs emit it too. On a blocking pipe that nobody
    // drains, a count above the pipe's capacity holds the run here.
    if (auto n = control.value("stderr_bytes", 0); n > 0) {
        std::string junk(static_cast<std::size_t>(n), 'e');
        (void)!::write(2, junk.data(), junk.size());
    }
    if (file.empty()) return 2;
    // Only the model's presence as a regular file is checked; its content isn't read.
    if (model.empty() || !fs::is_regular_file(model)) {
        std::fprintf(stderr, "error: failed to initialize whisper context\n");
        return 3;
    }
    if (!wav_acceptable(wav_fields(wav), wav.size())) {
        std::fprintf(stderr, "error: failed to read audio file '%s'\n", file.c_str());
        return 4;
    }
    // The delay follows the checks, so a refused run exits without waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(control.value("delay_ms", 0)));

    std::string mode = control.value("mode", "ok");
    int rc = 0;
    if (mode == "exit") {
        rc = control.value("code", 1);
    } else if (mode == "crash") {
        // The signal's default action kills the process here, so no end line is logged.
        std::raise(SIGSEGV);
    } else if (mode == "hang") {
        // Runs until killed from outside, also without an end line.
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    } else if (mode == "bad_json") {
        std::ofstream(out_base + ".json") << "{\"transcription\": [";
    } else if (mode == "output_link") {
        fs::create_symlink(control.value("target", "/dev/zero"), out_base + ".json");
    } else if (mode == "output_fifo") {
        ::mkfifo((out_base + ".json").c_str(), 0600);
    } else if (mode == "output_size") {
        // The file must exist before it can be resized. Growing it adds zeros after the brace,
        // which take up no disk blocks where the file system supports holes.
        std::ofstream(out_base + ".json") << "{";
        fs::resize_file(out_base + ".json", control.value("size", std::uint64_t{1}));
    } else if (mode != "no_output" && json_full && !out_base.empty()) {
        // An unknown mode also lands here and acts as "ok". Without both -ojf and -of nothing is
        // written, yet the run still returns 0.
        std::ofstream(out_base + ".json") << engine_output(control, model, lang).dump('\t');
    }
    append_log({{"event", "end"}, {"pid", ::getpid()}, {"time_ms", now_ms()}});
    return rc;
}
