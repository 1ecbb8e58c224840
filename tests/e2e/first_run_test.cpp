// What a new user meets first: the core's command line, the error texts of
// paths and files that cannot be used, the decoder lines of the log, and the
// empty hotkey text.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "support/controller_core.h"
#include "support/program_run.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The status stays -1 when the shell can't be started or doesn't exit normally, so such a run
// can't pass for an expected 0 or 2.
struct CommandOutcome {
    int status = -1;
    std::string out;
    std::vector<std::string> err;
};

// tulmo-core with `args` in a clean environment that points at the
// harness's folders, so a core that did start would be seen there.
CommandOutcome run_core(const CoreProcess& core, const std::string& args) {
    // popen hands back one stream only, so standard error goes through a file. The shell truncates
    // it on each run, which keeps the lines of an earlier run out of the result.
    const fs::path err = core.root() / "cmdline-stderr.txt";
    // The paths are quoted but the arguments are not: the shell must split "--version extra" into
    // two words. A path holding a single quote would break the command.
    const std::string cmd = fmt::format(
        "env -i HOME='{0}' TULMO_DATA_DIR='{1}' XDG_RUNTIME_DIR='{2}' TMPDIR='{3}' "
        "TULMO_PIPE='{4}' "
        "TULMO_AUDIO_BACKEND=virtual '{5}' {6} 2>'{7}'",
        core.root().string(), core.data_dir().string(), core.runtime_dir().string(),
        core.temp_dir().string(), core.pipe_path().string(), TULMO_CORE_BIN, args, err.string());
    CommandOutcome o;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        // A line longer than 511 bytes arrives in several pieces; appending them restores it
        // unchanged.
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) o.out += buf;
        // pclose waits for the command to end, so the error file is complete when it is read
        // below. Its result is a wait status, from which the exit code has to be extracted.
        const int st = ::pclose(p);
        o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::ifstream in(err);
    for (std::string line; std::getline(in, line);) o.err.push_back(line);
    return o;
}

TEST(FirstRun, CommandLineAnswersWithoutStartingACore) {
    // Not started in this test: it only lends its folders and pipe path, so a socket or log found
    // there at the end would come from one of the commands.
    CoreProcess core;
    struct Case {
        std::string args;
        int status;
        std::string out_prefix;  // of standard output
        std::string err;         // the one line of standard error, or empty
    } cases[] = {
        {"--help", 0, "Kullanım: tulmo-core [--help | --version]\n", ""},
        {"-h", 0, "Kullanım: tulmo-core [--help | --version]\n", ""},
        {"--version", 0, "tulmo-core 0.0.108\n", ""},
        {"-V", 0, "tulmo-core 0.0.108\n", ""},
        {"--bogus", 2, "",
         "tulmo-core: bilinmeyen bağımsız değişken: --bogus (bkz. tulmo-core --help)"},
        {"stray", 2, "",
         "tulmo-core: bilinmeyen bağımsız değişken: stray (bkz. tulmo-core --help)"},
        {"--version extra", 2, "",
         "tulmo-core: bilinmeyen bağımsız değişken: extra (bkz. tulmo-core --help)"},
    };
    for (const auto& c : cases) {
        const CommandOutcome o = run_core(core, c.args);
        EXPECT_EQ(o.status, c.status) << c.args;
        // Only the start is compared, since the help goes on after its first line. An empty prefix
        // matches any output, which is why the refused cases also check that the output is empty.
        EXPECT_EQ(o.out.substr(0, c.out_prefix.size()), c.out_prefix) << c.args;
        if (c.err.empty()) {
            // The message is built only when the check fails, so front() is not reached on an
            // empty vector.
            EXPECT_TRUE(o.err.empty()) << c.args << ": " << o.err.front();
        } else {
            EXPECT_EQ(o.err, std::vector<std::string>{c.err}) << c.args;
            EXPECT_TRUE(o.out.empty()) << c.args;
        }
    }
    // The usage names the variables of the README.
    const std::string usage = run_core(core, "--help").out;
    for (const char* var : {"TULMO_DATA_DIR", "TULMO_TOOLS_DIR", "TULMO_PIPE", "XDG_RUNTIME_DIR",
                            "TULMO_AUDIO_BACKEND", "TULMO_CABLE_RENDER", "DISPLAY"}) {
        EXPECT_NE(usage.find(var), std::string::npos) << var;
    }
    // Nothing was started: no socket, no log.
    EXPECT_FALSE(fs::exists(core.pipe_path()));
    EXPECT_FALSE(core.data_file_exists("core.log"));
    EXPECT_FALSE(core.data_file_exists("library.db"));
}

// A DSF file of DSD128 (5.6448 MHz), which FFmpeg reads as 705600 Hz: one
// block of 4096 bytes per channel.
void write_dsd128(const fs::path& path) {
    // Appends the low bytes of v, least significant first: 4096 in 4 bytes becomes 00 10 00 00.
    auto le = [](std::string& out, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    std::string data(2 * 4096, '\x69');
    std::string fmt_chunk = "fmt ";
    // A chunk's size counts its own id and size field: 4 + 8 + six fields of 4 + 8 + 4 + 4 = 52.
    // Adding a field means changing this number.
    le(fmt_chunk, 52, 8);
    // Version, format id, channel type, channel count, sampling rate and bits per sample. 5644800
    // one-bit samples a second are 705600 bytes, the rate that the import error reports.
    for (std::uint32_t v : {1u, 0u, 2u, 2u, 5644800u, 1u}) le(fmt_chunk, v, 4);
    // Samples per channel: 4096 bytes of 8 one-bit samples, 32768 in all, or about 6 ms of sound.
    le(fmt_chunk, 4096 * 8, 8);
    le(fmt_chunk, 4096, 4);
    le(fmt_chunk, 0, 4);
    std::string data_chunk = "data";
    // 4 bytes of id and 8 of size precede the 8192 bytes of sound, giving 8204.
    le(data_chunk, 12 + data.size(), 8);
    data_chunk += data;
    std::string head = "DSD ";
    le(head, 28, 8);
    // The size of the whole file: 28 + 52 + 8204 = 8284. Both chunks must be finished before this
    // is computed.
    le(head, 28 + fmt_chunk.size() + data_chunk.size(), 8);
    le(head, 0, 8);
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // A failed write is not reported.
    std::ofstream(path, std::ios::binary) << head << fmt_chunk << data_chunk;
}

// Whether a text says one of its ": "-separated clauses twice.
bool repeats_a_clause(const std::string& text) {
    std::set<std::string> seen;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(": ", start);
        // insert reports false for a clause already seen: "a: b: a" returns true at its third
        // clause. For the last clause end is npos, and substr cuts the huge length down to what is
        // left.
        if (!seen.insert(text.substr(start, end - start)).second) return true;
        if (end == std::string::npos) return false;
        start = end + 2;
    }
}

// Counts lines, not occurrences: a line holding the text twice adds one. The text is matched
// literally, not as a pattern.
int lines_holding(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const auto& l : lines) n += l.find(text) != std::string::npos;
    return n;
}

TEST(FirstRun, PathsAndFilesThatCannotBeUsedSayWhy) {
    ControllerCore core({});
    RpcClient client = core.connect();
    const fs::path empty = core.core.root() / "emptyfile.mp3";
    // Opening the stream is enough to create the file, with zero bytes.
    std::ofstream(empty).flush();
    const fs::path dsd = core.core.root() / "dsd128.dsf";
    write_dsd128(dsd);
    // The expected texts name the resolved path, which differs from the given one if a folder
    // above is a symbolic link. canonical needs an existing file, so it comes after both are
    // written.
    const std::string empty_c = fs::canonical(empty).string();
    const std::string dsd_c = fs::canonical(dsd).string();

    const Json reply = call(
        client, "sounds.import",
        Json{{"paths", {"snd/rel.wav", "", "//nas/x.wav", empty.string(), dsd.string()}}}.dump());
    const Json& errors = reply["result"]["errors"];
    // Fatal, because the loop below indexes five entries. They are expected in the order of the
    // paths sent.
    ASSERT_EQ(errors.size(), 5u) << reply.dump();
    const std::vector<std::string> want = {
        "tam yol gerekli: snd/rel.wav",
        "dosya yolu boş",
        "yalnız bu bilgisayardaki sürücülerden dosya kullanılabilir (ağ yolu değil): //nas/x.wav",
        "çözülemedi: " + empty_c + ": dosya boş",
        "çözülemedi: " + dsd_c +
            ": desteklenmeyen ses düzeni: 705600 Hz, 2 kanal (en çok 384000 Hz, 8 kanal)",
    };
    for (std::size_t i = 0; i < want.size(); ++i) {
        const std::string text = errors[i]["error"].get<std::string>();
        EXPECT_EQ(text, want[i]);
        EXPECT_FALSE(repeats_a_clause(text)) << text;
    }

    // The backup's own text for an empty destination; a relative one gets the
    // path rule's.
    EXPECT_EQ(call(client, "library.export", R"({"path": ""})")["error"],
              (Json{{"code", 3}, {"message", "yedek dosyası yolu boş"}}));
    EXPECT_EQ(call(client, "library.export", R"({"path": "yedek.tulmo"})")["error"],
              (Json{{"code", 3}, {"message", "tam yol gerekli: yedek.tulmo"}}));
    EXPECT_EQ(call(client, "play_file", R"({"path": "snd/rel.wav"})")["error"]["message"],
              "tam yol gerekli: snd/rel.wav");

    // Trying the files again logs no second decoder line for them, and no
    // line names a Windows facility.
    (void)call(client, "sounds.import", Json{{"paths", {empty.string(), dsd.string()}}}.dump());
    const auto lines = core.core.stderr_lines();
    // The path is part of the search because both files produce a line with the same beginning;
    // without it the count would be 2. One line has to cover both imports.
    EXPECT_EQ(lines_holding(lines, "ikisi de açamadı — kendimiz: çözülemedi: " + dsd_c), 1);
    EXPECT_EQ(lines_holding(lines, "ikisi de açamadı — kendimiz: çözülemedi: " + empty_c), 1);
    EXPECT_EQ(lines_holding(lines, "Windows"), 0);
}

TEST(FirstRun, PreloadWritesOneDecoderLinePerFile) {
    ControllerCore core({{1, 0.3}, {2, 0.3}});
    // The paths are changed directly in the database while the core is down; the start below then
    // preloads from the new ones.
    core.stop();
    // Sound 1 only the decoder child reads (Opus); sound 2 nothing reads.
    const fs::path opus = core.core.root() / "voice.ogg";
    EXPECT_EQ(run_command(fmt::format("sox -n -r 48000 -c 2 '{}' synth 0.3 sine 440 vol 0.5",
                                      (core.core.root() / "voice.wav").string())),
              "");
    EXPECT_EQ(run_command(fmt::format("ffmpeg -v error -y -i '{}' -c:a libopus '{}'",
                                      (core.core.root() / "voice.wav").string(), opus.string())),
              "");
    const fs::path dsd = core.core.root() / "dsd128.dsf";
    write_dsd128(dsd);
    EXPECT_EQ(core.sql(fmt::format("UPDATE sounds SET path = '{}' WHERE id = 1; "
                                   "UPDATE sounds SET path = '{}' WHERE id = 2;",
                                   opus.string(), dsd.string())),
              "");
    core.start();
    // 1/2 means that sound 1 loaded and sound 2 did not. Waiting for this line also puts the plays
    // below after the preload, making them repeated attempts on sound 2.
    ASSERT_TRUE(core.core.wait_for_log_line("^ön yükleme: 1/2 ses"));
    RpcClient client = core.connect();
    // Playing the undecodable sound tries its file again.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(call(client, "play", R"({"id": 2, "target": "speaker"})").contains("error"));
    }
    EXPECT_TRUE(
        call(client, "play", R"({"id": 1, "target": "speaker"})")["result"].contains("voice"));
    const auto lines = core.core.stderr_lines();
    EXPECT_EQ(lines_holding(lines, "yedek çözücüyle (FFmpeg çözücü süreci) açıldı"), 1);
    // Preloading and two plays all fail on sound 2, yet a single line is expected: a failure is
    // logged once per file, not once per attempt.
    EXPECT_EQ(lines_holding(lines, "çözücü: ikisi de açamadı"), 1);
    EXPECT_EQ(lines_holding(lines, "Windows"), 0);
}

TEST(FirstRun, OnlyNullRemovesAHotkey) {
    ControllerCore core({{1, 0.3}, {2, 0.3}});
    RpcClient client = core.connect();
    // Gives sound 1 a hotkey first, so that the refused updates below have something they could
    // wrongly remove.
    ASSERT_EQ(
        call(client, "sounds.update", R"({"id": 1, "hotkey": "Ctrl+F5"})")["result"]["hotkey"],
        "Ctrl+F5");
    // The message ends after the colon and space because the refused text itself is empty.
    EXPECT_EQ(call(client, "sounds.update", R"({"id": 1, "hotkey": ""})")["error"],
              (Json{{"code", 3}, {"message", "geçersiz kısayol: "}}));
    // A text in a bulk update is refused before anything is read.
    EXPECT_EQ(call(client, "sounds.update_many", R"({"ids": [1], "hotkey": ""})")["error"]["code"],
              -32602);
    // Reads the hotkey from a fresh list rather than from an update's reply, which shows what the
    // core kept.
    auto hotkey_of = [&](std::int64_t id) {
        // Held by value: a reference into the reply would dangle once the temporary returned by
        // call is gone.
        const Json list = call(client, "sounds.list")["result"];
        for (const Json& s : list) {
            if (s["id"] == id) return s["hotkey"];
        }
        // An id that isn't in the list yields the whole list as text. That equals no hotkey and
        // isn't null, so the caller's check fails and, when comparing values, prints the list.
        return Json(list.dump());
    };
    // Still set after both refusals, the single update's and the bulk one's.
    EXPECT_EQ(hotkey_of(1), "Ctrl+F5");
    EXPECT_TRUE(call(client, "sounds.update", R"({"id": 1, "hotkey": null})")["result"]["hotkey"]
                    .is_null());
    ASSERT_EQ(call(client, "sounds.update", R"({"id": 2, "hotkey": "F6"})")["result"]["hotkey"],
              "F6");
    // The bulk reply carries only a count, so the removal itself is confirmed through the list
    // afterwards.
    EXPECT_EQ(call(client, "sounds.update_many", R"({"ids": [2], "hotkey": null})")["result"],
              (Json{{"updated", 1}}));
    EXPECT_TRUE(hotkey_of(2).is_null());
}

}  // namespace
}  // namespace tulmo::e2e
