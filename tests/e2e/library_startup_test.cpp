// The library's start-up steps from outside: library.db made and migrated,
// the sound-store line and the trash line only when they have news, and a
// library from a newer program refusing the start.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/core_process.h"

namespace tulmo::e2e {
namespace {

// Runs SQL on a database file through the sqlite3 shell; its output.
std::string sql(const std::filesystem::path& db, const std::string& statements) {
    // The statements end up inside double quotes in a shell command, so a double quote within the
    // SQL has to arrive as \". Errors join the output through 2>&1, so a comparison with "" fails
    // when a statement does.
    const std::string cmd = "sqlite3 '" + db.string() + "' \"" + statements + "\" 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // Only trailing newlines go: two results stay apart as "19\nwal", and statements that print
    // nothing give "".
    return out;
}

bool has_text(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& l : lines) {
        // rfind from position 0 matches only at the start of the text; whatever follows the prefix
        // is ignored.
        if (CoreProcess::text_of(l).rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// One full run, returning after the core has exited so that the caller can open its database. A
// failed ASSERT leaves only this helper, not the calling test.
void start_ready_stop(CoreProcess& core) {
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.wait_for_log_line("^hazır$")) << "no \"hazır\"";
    ASSERT_TRUE(core.signal(SIGINT));
    ASSERT_EQ(core.wait_exit(), 0);
}

TEST(LibraryStartup, AFreshStartMakesTheLibraryAndLogsNothingOfIt) {
    CoreProcess core;
    start_ready_stop(core);
    const auto db = core.data_dir() / "library.db";
    EXPECT_EQ(sql(db, "PRAGMA user_version; PRAGMA journal_mode;"), "19\nwal");
    EXPECT_FALSE(has_text(core.stderr_lines(), "ses deposu"));
    EXPECT_FALSE(has_text(core.stderr_lines(), "çöp kutusu"));
}

TEST(LibraryStartup, AMissingSoundFileIsListedInTheStoreLine) {
    CoreProcess core;
    start_ready_stop(core);
    const auto db = core.data_dir() / "library.db";
    // The first run made the tables. The sound's path does not exist, and deleted_ms 0 dates the
    // trash row to 1970, long expired.
    ASSERT_EQ(sql(db,
                  "INSERT INTO sounds (id, path, name, hash, file_size, duration_ms, source_rate, "
                  "source_channels, true_peak, added_ms) VALUES (4, '/nowhere/a.wav', "
                  "'Kayıp \\\"ses\\\"', 'h', 3, 1, 1, 1, 0.5, 1);"
                  "INSERT INTO trash (id, name, path, deleted_ms, row) VALUES (9, 'x', '/none', 0, "
                  "'{}');"),
              "");
    // The second run, on the same data folder, meets both rows.
    start_ready_stop(core);
    const auto lines = core.stderr_lines();
    EXPECT_TRUE(has_text(
        lines,
        "ses deposu: 0 kopyalandı, 0 kurtarıldı, 1 bulunamadı [(4, \"Kayıp \\\"ses\\\"\")]"));
    EXPECT_TRUE(has_text(lines, "çöp kutusu: 1 eski ses kalıcı silindi"));
}

TEST(LibraryStartup, ALibraryFromANewerProgramRefusesTheStart) {
    CoreProcess core;
    // sqlite3 creates the file but not its folder.
    std::filesystem::create_directories(core.data_dir());
    const auto db = core.data_dir() / "library.db";
    // Setting the journal mode prints "wal"; setting user_version prints nothing.
    ASSERT_EQ(sql(db, "PRAGMA journal_mode = WAL; PRAGMA user_version = 20;"), "wal");
    ASSERT_TRUE(core.start());
    EXPECT_EQ(core.wait_exit(), 1);
    EXPECT_TRUE(has_text(core.stderr_lines(),
                         "çekirdek başlatılamadı: kütüphane daha yeni bir Tulmo sürümüyle "
                         "oluşturulmuş (şema 20 > 19)"));
    // The refused start left the newer version number untouched.
    EXPECT_EQ(sql(db, "PRAGMA user_version;"), "20");
}

}  // namespace
}  // namespace tulmo::e2e
