// The library's statements at the size of a large library (10 000 sounds),
// each against the sqlite3 command-line shell doing the same work on the same
// file in the same run:
//   - 10 000 inserts through insert_sound (lookup by path, INSERT, read back;
//     one transaction each) against 10 000 INSERT statements in the shell,
//     also one transaction each;
//   - list_sounds (the 30-column SELECT, row mapping and one metadata query
//     per sound for its `missing` flag) against the same SELECT in the shell
//     with its output thrown away (the shell's start-up is part of its time);
//   - the "sounds.list" result text (list_sounds and the JSON written
//     straight from the records) against `sqlite3 -json` of the same SELECT,
//     and, for comparison, the same text built through the value tree; also
//     the writing of the text alone.
// Prints the times and the ratios ours / shell.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "bench_util.h"
#include "store/db.h"
#include "store/records.h"
#include "store/sounds.h"

namespace fs = std::filesystem;
using namespace tulmo::core;

namespace {

using tulmo::bench::seconds_since;

SoundFileInfo info(int i) {
    SoundFileInfo s;
    s.path = fmt::format("/bench/sounds/{:016x}.wav", i);
    s.name = fmt::format("ses {}", i);
    s.hash = fmt::format("{:064x}", i);
    s.audio.sample_rate = 48000;
    s.audio.channels = 2;
    s.file_size = 1000 + static_cast<std::uint64_t>(i);
    s.lufs = -18.5;
    s.true_peak = 0.9;
    return s;
}

double shell(const std::string& db, const std::string& script_path) {
    auto t0 = std::chrono::steady_clock::now();
    std::string cmd = "sqlite3 '" + db + "' < '" + script_path + "' > /dev/null";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "sqlite3 failed: %s\n", cmd.c_str());
    return seconds_since(t0);
}

}  // namespace

int main() {
    constexpr int kRows = 10'000;
    const char* tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "tulmo-library-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);

    // The shell's rows: the same values, one autocommit INSERT each, as ours
    // commits each sound on its own.
    {
        std::ofstream f(dir / "insert.sql");
        for (int i = 0; i < kRows; ++i) {
            auto s = info(i);
            f << fmt::format(
                "INSERT INTO sounds (path, name, hash, file_size, duration_ms, source_rate, "
                "source_channels, lufs, true_peak, added_ms) VALUES ('{}', '{}', '{}', {}, 0, "
                "48000, 2, -18.5, 0.9, 1);\n",
                s.path, s.name, s.hash, s.file_size);
        }
    }
    // Each round starts from a fresh library of the schema on both sides;
    // ours keeps its last one for the listing below.
    const auto fresh = [&](const fs::path& db) {
        for (const char* tail : {"", "-wal", "-shm"}) fs::remove(db.string() + tail);
        return bool(open_library(db));
    };
    std::optional<Library> kept;
    const auto inserts = tulmo::bench::best_in_turns(
        [&] {
            kept.reset();
            if (!fresh(dir / "ours.db")) return false;
            auto lib = open_library(dir / "ours.db");
            if (!lib) return false;
            for (int i = 0; i < kRows; ++i) {
                if (auto r = insert_sound(*lib, info(i)); !r) {
                    std::fprintf(stderr, "%s\n", r.error().text().c_str());
                    return false;
                }
            }
            kept.emplace(std::move(*lib));
            return true;
        },
        [&] {
            return fresh(dir / "shell.db") &&
                   tulmo::bench::sh("sqlite3 '" + (dir / "shell.db").string() + "' < '" +
                                    (dir / "insert.sql").string() + "'");
        });
    if (!inserts || !kept) return 1;
    Library* lib = &*kept;
    auto t0 = std::chrono::steady_clock::now();

    {
        std::ofstream f(dir / "select.sql");
        f << fmt::format("SELECT {} FROM sounds ORDER BY sort, id;\n", kSoundColumns);
    }
    const int kRounds = 5;
    double ours_list = 1e9, shell_list = 1e9;
    std::size_t listed = 0;
    for (int i = 0; i < kRounds; ++i) {
        t0 = std::chrono::steady_clock::now();
        auto all = list_sounds(*lib);
        ours_list = std::min(ours_list, seconds_since(t0));
        if (!all) return 1;
        listed = all->size();
        shell_list =
            std::min(shell_list, shell((dir / "ours.db").string(), (dir / "select.sql").string()));
    }
    double ours_json = 1e9, tree_json = 1e9, shell_json = 1e9, writer_only = 1e9;
    std::size_t bytes = 0;
    for (int i = 0; i < kRounds; ++i) {
        t0 = std::chrono::steady_clock::now();
        auto all = list_sounds(*lib);
        if (!all) return 1;
        auto writing = std::chrono::steady_clock::now();
        bytes = sounds_json_text(*all).size();
        writer_only = std::min(writer_only, seconds_since(writing));
        ours_json = std::min(ours_json, seconds_since(t0));
        t0 = std::chrono::steady_clock::now();
        auto again = list_sounds(*lib);
        if (!again) return 1;
        tulmo::base::Json tree = tulmo::base::Json::array();
        for (const Sound& s : *again) tree.push_back(sound_to_json(s));
        if (compact_json_text(tree).size() != bytes) return 1;
        tree_json = std::min(tree_json, seconds_since(t0));
        t0 = std::chrono::steady_clock::now();
        const std::string cmd = "sqlite3 -json '" + (dir / "ours.db").string() + "' < '" +
                                (dir / "select.sql").string() + "' > /dev/null";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "sqlite3 -json failed\n");
        shell_json = std::min(shell_json, seconds_since(t0));
    }
    std::printf("10000 inserts: ours %s s, sqlite3 shell %s s, ratio %.2f (cpu), %.2f (wall)\n",
                tulmo::bench::timing_text(inserts->ours).c_str(),
                tulmo::bench::timing_text(inserts->ref).c_str(),
                inserts->ours.cpu / inserts->ref.cpu, inserts->ours.wall / inserts->ref.wall);
    tulmo::bench::print_row("10000 inserts, one transaction each, vs sqlite3 shell", inserts->ours,
                            inserts->ref, 1.5);
    std::printf(
        "list_sounds over %zu rows (best of %d): ours %.4f s, sqlite3 shell %.4f s, "
        "ratio %.2f\n",
        listed, kRounds, ours_list, shell_list, ours_list / shell_list);
    std::printf(
        "sounds.list text over %zu rows (%zu bytes): ours %.4f s, through the tree %.4f s, "
        "sqlite3 -json %.4f s, ratio %.2f\n",
        listed, bytes, ours_json, tree_json, shell_json, ours_json / shell_json);
    std::printf("  of which the text alone: %.4f s (%.0f MB/s)\n", writer_only,
                static_cast<double>(bytes) / writer_only / 1e6);
    std::printf("ROW\tlist_sounds of 10000 vs sqlite3 shell [wall]\t%.1f ms\t%.1f ms\t%.2f\t-\t-\n",
                ours_list * 1e3, shell_list * 1e3, ours_list / shell_list);
    std::printf("ROW\tsounds.list of 10000 vs sqlite3 -json\t%.1f ms\t%.1f ms\t%.2f\t<= 1.5\t%s\n",
                ours_json * 1e3, shell_json * 1e3, ours_json / shell_json,
                ours_json <= 1.5 * shell_json ? "yes" : "NO");
    fs::remove_all(dir);
    return 0;
}
