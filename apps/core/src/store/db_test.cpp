/*
 * Exercises the database layer against temporary files and in-memory libraries: opening,
 * migrating, copying, column reads, transactions and kept statements. expect_current_schema spells
 * out the final schema, and the tests of new, in-memory and migrated libraries share it, so they
 * must all arrive at the same tables. make_fixture builds files at an older version by running the
 * first migration steps directly, without open_library's own settings. Several tests close a
 * connection by ending a scope before they look at the files, because SQLite folds its log back
 * into the database and removes it at the last close.
 */
#include "store/db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "store/migrations.h"
#include "store/testing/library_testing.h"

namespace fs = std::filesystem;

namespace tulmo::core {
namespace {

using testing::query_int;
using testing::query_text;
using testing::TempDir;

// "name|type|notnull|default|pk" for each column, in column order.
std::vector<std::string> columns_of(const Library& lib, const std::string& table) {
    auto s = Stmt::prepare(lib.db(),
                           "SELECT name, type, \"notnull\", dflt_value, pk FROM "
                           "pragma_table_info(?1)",
                           {table});
    EXPECT_TRUE(s);
    std::vector<std::string> out;
    while (*s->step()) {
        // 5 is SQLITE_NULL: a column without a default gives an empty field, as in
        // "id|INTEGER|0||1". A default comes back as the SQL text it was declared with, such as
        // 1.0.
        std::string dflt = s->column_type(3) == 5 ? "" : std::string(s->raw_text(3));
        out.push_back(fmt::format("{}|{}|{}|{}|{}", s->raw_text(0), s->raw_text(1), s->raw_int(2),
                                  dflt, s->raw_int(4)));
    }
    return out;
}

std::vector<std::string> schema_names(const Library& lib, const std::string& type) {
    // Names beginning with "sqlite_" belong to SQLite itself, such as the indexes it creates for
    // UNIQUE and PRIMARY KEY; leaving them out keeps the lists to declared objects.
    auto s = Stmt::prepare(lib.db(),
                           "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE "
                           "'sqlite_%' ORDER BY name",
                           {type});
    std::vector<std::string> out;
    while (*s->step()) out.emplace_back(s->raw_text(0));
    return out;
}

void expect_current_schema(const Library& lib) {
    // A literal rather than kSchemaVersion, so that a new migration step fails here until the
    // expectations below are brought up to date.
    EXPECT_EQ(query_int(lib, "PRAGMA user_version"), 19);
    EXPECT_EQ(schema_names(lib, "table"),
              (std::vector<std::string>{"categories", "pack_skips", "packs", "settings",
                                        "sound_layers", "sounds", "trash"}));
    EXPECT_EQ(schema_names(lib, "index"),
              (std::vector<std::string>{"sounds_hash", "sounds_pack", "sounds_remote"}));
    // Column order is part of the comparison, so a step that adds a column has to be matched by a
    // new entry in the same place.
    EXPECT_EQ(columns_of(lib, "categories"),
              (std::vector<std::string>{"id|INTEGER|0||1", "name|TEXT|1||0", "sort|INTEGER|1|0|0",
                                        "color|TEXT|0||0", "parent_id|INTEGER|0||0"}));
    EXPECT_EQ(columns_of(lib, "sounds"), (std::vector<std::string>{"id|INTEGER|0||1",
                                                                   "path|TEXT|1||0",
                                                                   "name|TEXT|1||0",
                                                                   "hash|TEXT|1||0",
                                                                   "file_size|INTEGER|1||0",
                                                                   "duration_ms|INTEGER|1||0",
                                                                   "source_rate|INTEGER|1||0",
                                                                   "source_channels|INTEGER|1||0",
                                                                   "lufs|REAL|0||0",
                                                                   "true_peak|REAL|1||0",
                                                                   "volume|REAL|1|1.0|0",
                                                                   "category_id|INTEGER|0||0",
                                                                   "hotkey|TEXT|0||0",
                                                                   "play_count|INTEGER|1|0|0",
                                                                   "last_played_ms|INTEGER|0||0",
                                                                   "added_ms|INTEGER|1||0",
                                                                   "sort|INTEGER|1|0|0",
                                                                   "trimmed|INTEGER|1|0|0",
                                                                   "origin|TEXT|0||0",
                                                                   "target|TEXT|0||0",
                                                                   "effects|TEXT|0||0",
                                                                   "transcript|TEXT|0||0",
                                                                   "transcript_segments|TEXT|0||0",
                                                                   "transcript_lang|TEXT|0||0",
                                                                   "transcript_state|TEXT|0||0",
                                                                   "transcript_ms|INTEGER|0||0",
                                                                   "pack_id|TEXT|0||0",
                                                                   "remote_id|TEXT|0||0",
                                                                   "favorite|INTEGER|1|0|0",
                                                                   "looped|INTEGER|1|0|0",
                                                                   "kind|TEXT|0||0",
                                                                   "kind_sure|INTEGER|1|0|0",
                                                                   "kind_user|INTEGER|1|0|0",
                                                                   "transcript_words|TEXT|0||0"}));
    EXPECT_EQ(columns_of(lib, "settings"),
              (std::vector<std::string>{"key|TEXT|0||1", "value|TEXT|1||0"}));
    EXPECT_EQ(columns_of(lib, "packs"),
              (std::vector<std::string>{
                  "id|TEXT|0||1", "name|TEXT|1||0", "description|TEXT|0||0", "owner_name|TEXT|1||0",
                  "owner_avatar|TEXT|0||0", "cover_url|TEXT|0||0", "collab|INTEGER|1|0|0",
                  "mine|INTEGER|1|0|0", "sounds|INTEGER|1|0|0", "updated_ms|INTEGER|1|0|0",
                  "synced_ms|INTEGER|1|0|0", "sort|INTEGER|1|0|0"}));
    // The last field is the column's place within the primary key, counted from 1, so this key is
    // pack_id followed by remote_id.
    EXPECT_EQ(columns_of(lib, "pack_skips"),
              (std::vector<std::string>{"pack_id|TEXT|1||1", "remote_id|TEXT|1||2"}));
    EXPECT_EQ(columns_of(lib, "trash"),
              (std::vector<std::string>{"id|INTEGER|0||1", "name|TEXT|1||0", "path|TEXT|1||0",
                                        "deleted_ms|INTEGER|1||0", "row|TEXT|1||0"}));
    EXPECT_EQ(
        columns_of(lib, "sound_layers"),
        (std::vector<std::string>{"sound_id|INTEGER|1||1", "idx|INTEGER|1||2", "kind|TEXT|1||0",
                                  "path|TEXT|1||0", "gain_db|REAL|1|0|0", "muted|INTEGER|1|0|0"}));
    // The references that make deletions leave rows behind without a link.
    EXPECT_EQ(query_text(lib,
                         "SELECT group_concat(\"from\" || '>' || \"table\" || '.' || \"to\" "
                         "|| ':' || on_delete, ' ') FROM pragma_foreign_key_list('sounds')"),
              "pack_id>packs.id:SET NULL category_id>categories.id:SET NULL");
    EXPECT_EQ(query_text(lib,
                         "SELECT \"from\" || '>' || \"table\" || ':' || on_delete FROM "
                         "pragma_foreign_key_list('categories')"),
              "parent_id>categories:SET NULL");
    // Not stored in the file: a 1 here shows that migrate_library switched it on for this
    // connection.
    EXPECT_EQ(query_int(lib, "PRAGMA foreign_keys"), 1);
}

TEST(LibraryDb, NewFileIsCurrentInWalModeAndPrivate) {
    TempDir dir;
    auto lib = open_library(dir / "library.db");
    ASSERT_TRUE(lib) << lib.error().text();
    expect_current_schema(*lib);
    EXPECT_EQ(query_text(*lib, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(*lib->store_folder, dir / "sounds");
    EXPECT_EQ(*lib->db_path, dir / "library.db");
    EXPECT_FALSE(fs::exists(dir / "sounds"));  // created by the first store copy
    struct stat st {};
    // A relative `dir / ...` is a temporary path, which lives until the end of the full
    // expression, long enough for c_str().
    ASSERT_EQ(::stat((dir / "library.db").c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions: read and write for the
    // owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(quick_check_library(*lib));

    // Opening it again runs no step and keeps the data.
    ASSERT_TRUE(execute(lib->db(), "INSERT INTO settings (key, value) VALUES ('k', '1')"));
    // Assigning an error destroys the Library inside, which closes the connection, so the next
    // open really starts from the file.
    lib = Result<Library>(std::unexpected(Error("closed")));
    auto again = open_library(dir / "library.db");
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(query_text(*again, "SELECT value FROM settings WHERE key = 'k'"), "1");
}

TEST(LibraryDb, MemoryLibraryHasTheSameSchemaAndNoPaths) {
    auto lib = open_memory_library();
    ASSERT_TRUE(lib) << lib.error().text();
    expect_current_schema(*lib);
    // A database in memory has no folder beside it, so both paths stay absent rather than empty.
    EXPECT_FALSE(lib->store_folder);
    EXPECT_FALSE(lib->db_path);
}

TEST(LibraryDb, StoreFolderOfABareFileNameIsTheCurrentFolder) {
    TempDir dir;
    std::error_code ec;
    fs::path old = fs::current_path();
    fs::current_path(dir.path());
    auto lib = open_library("library.db");
    // The current folder belongs to the whole process. It is put back before the first assertion,
    // so a failure cannot leave later tests in a deleted folder.
    fs::current_path(old);
    ASSERT_TRUE(lib) << lib.error().text();
    EXPECT_EQ(*lib->store_folder, fs::path(".") / "sounds");
}

// Builds a file at version `v` from the first v steps, as an older program did.
void make_fixture(const fs::path& path, int v, const std::vector<std::string>& after) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    // Closes the file when the helper returns, before the test opens it through open_library.
    Connection c(raw);
    for (int n = 1; n <= v; ++n) ASSERT_TRUE(execute_script(raw, kLibraryMigrations[n - 1])) << n;
    // The rows are inserted at version `v`, so they may name just the columns that the first `v`
    // steps have created.
    for (const auto& sql : after) ASSERT_TRUE(execute_script(raw, sql)) << sql;
    // The step texts are run without run_migration_step, so the version has to be written here;
    // otherwise open_library would start again at step 1.
    ASSERT_TRUE(execute_script(raw, fmt::format("PRAGMA user_version = {}", v)));
}

TEST(LibraryDb, OlderFilesMigrateFromTheirVersionAndKeepTheirRows) {
    TempDir dir;
    const fs::path path = dir / "library.db";
    // Version 1 rows, some marked with "(kırpık)" in other letter cases.
    make_fixture(path, 1,
                 {"INSERT INTO sounds (id, path, name, hash, file_size, duration_ms, source_rate, "
                  "source_channels, true_peak, added_ms) VALUES "
                  "(1, '/a.wav', 'Alkış (kırpık)', 'h', 1, 1, 1, 1, 0.5, 1),"
                  "(2, '/b (KıRPık).wav', 'b', 'h', 1, 1, 1, 1, 0.5, 1),"
                  "(3, '/c.wav', 'c (kİrpık)', 'h', 1, 1, 1, 1, 0.5, 1),"
                  "(4, '/d.wav', 'd', 'h', 1, 1, 1, 1, 0.5, 1)"});
    // The file says version 1, so this runs steps 2 to 19 over the four rows.
    auto lib = open_library(path);
    ASSERT_TRUE(lib) << lib.error().text();
    expect_current_schema(*lib);
    // Row 1 carries the mark in its name and row 2 in its path, with other ASCII letter cases. Row
    // 3 has İ where the mark has ı, a different letter, and row 4 has no mark. The inner query
    // fixes the order, giving 1, 1, 0, 0.
    EXPECT_EQ(query_text(*lib,
                         "SELECT group_concat(trimmed, '') FROM (SELECT trimmed FROM sounds "
                         "ORDER BY id)"),
              "1100");
    // The mark is read from the name but not removed from it.
    EXPECT_EQ(query_text(*lib, "SELECT name FROM sounds WHERE id = 1"), "Alkış (kırpık)");
}

TEST(LibraryDb, StepsSixteenAndEighteenForgetDetectedKindsAndWordLists) {
    TempDir dir;
    const fs::path path = dir / "library.db";
    // Starting at 15 makes step 16 the first to run, with one detected kind (kind_user 0) and one
    // chosen by the user (kind_user 1).
    make_fixture(path, 15,
                 {"INSERT INTO sounds (id, path, name, hash, file_size, duration_ms, source_rate, "
                  "source_channels, true_peak, added_ms, kind, kind_sure, kind_user) VALUES "
                  "(1, '/a', 'a', 'h', 1, 1, 1, 1, 0.5, 1, 'music', 1, 0),"
                  "(2, '/b', 'b', 'h', 1, 1, 1, 1, 0.5, 1, 'speech', 1, 1)"});
    auto lib = open_library(path);
    ASSERT_TRUE(lib) << lib.error().text();
    EXPECT_EQ(query_text(*lib, "SELECT kind FROM sounds WHERE id = 1"), "NULL");
    EXPECT_EQ(query_int(*lib, "SELECT kind_sure FROM sounds WHERE id = 1"), 0);
    // Joining the two columns checks both at once: the user's kind and its certainty survive. Were
    // either NULL, the joined value would be NULL too.
    EXPECT_EQ(query_text(*lib, "SELECT kind || kind_sure FROM sounds WHERE id = 2"), "speech1");

    TempDir dir2;
    // A second file at version 17, so that step 18 finds a word list already filled in.
    make_fixture(dir2 / "library.db", 17,
                 {"INSERT INTO sounds (id, path, name, hash, file_size, duration_ms, source_rate, "
                  "source_channels, true_peak, added_ms, transcript_words) VALUES "
                  "(1, '/a', 'a', 'h', 1, 1, 1, 1, 0.5, 1, '[[0,1,\"x\"]]')"});
    auto lib2 = open_library(dir2 / "library.db");
    ASSERT_TRUE(lib2) << lib2.error().text();
    EXPECT_EQ(query_text(*lib2, "SELECT transcript_words FROM sounds"), "NULL");
}

TEST(LibraryDb, NewerSchemaIsRefusedAndTheFileLeftAsItWas) {
    TempDir dir;
    const fs::path path = dir / "library.db";
    make_fixture(
        path, 19,
        {"PRAGMA journal_mode = WAL", "CREATE TABLE future (x)", "INSERT INTO future VALUES (42)"});
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        Connection c(raw);
        // One above the version this program knows. The block then closes the connection, which
        // moves the log's content into the main file before its bytes are read.
        ASSERT_TRUE(execute_script(raw, "PRAGMA user_version = 20"));
    }
    const std::string before = testing::read_file(path);
    auto lib = open_library(path);
    ASSERT_FALSE(lib);
    EXPECT_EQ(lib.error().text(),
              "kütüphane daha yeni bir Tulmo sürümüyle oluşturulmuş (şema 20 > 19)");
    // Byte for byte the same: the refusal comes before a migration step can write.
    EXPECT_EQ(testing::read_file(path), before);
    // The refused connection was closed on the way out, so its log file is gone as well.
    EXPECT_FALSE(fs::exists(dir / "library.db-wal"));
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    Connection c(raw);
    // Reads through a plain connection, since open_library refuses this file.
    auto s = Stmt::prepare(raw, "PRAGMA user_version");
    ASSERT_TRUE(*s->step());
    EXPECT_EQ(s->raw_int(0), 20);
}

TEST(LibraryDb, AFailingStepKeepsEarlierStepsAndResumesThere) {
    TempDir dir;
    const fs::path path = dir / "library.db";
    // A table in the way of step 7.
    make_fixture(path, 6, {"CREATE TABLE packs (x)"});
    auto lib = open_library(path);
    ASSERT_FALSE(lib);
    // The step number is the outer message and SQLite's own text the cause beneath it, as
    // run_migration_step adds the context to the script's error.
    EXPECT_EQ(lib.error().message(), "şema göçü 7");
    ASSERT_EQ(lib.error().causes().size(), 1u);
    EXPECT_EQ(lib.error().causes()[0], "table packs already exists");
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        Connection c(raw);
        {
            // The inner block finalizes this statement before the DROP below; SQLite refuses to
            // drop a table while a statement on the connection is still reading.
            auto s = Stmt::prepare(raw, "PRAGMA user_version");
            ASSERT_TRUE(*s->step());
            // Step 7 was rolled back together with its version number, so the file still stands at
            // 6.
            EXPECT_EQ(s->raw_int(0), 6);
        }
        auto dropped = execute_script(raw, "DROP TABLE packs");
        ASSERT_TRUE(dropped) << dropped.error().text();
    }
    // With the table out of the way, the migration picks up at step 7 and runs through to 19.
    auto again = open_library(path);
    ASSERT_TRUE(again) << again.error().text();
    expect_current_schema(*again);
}

TEST(LibraryDb, OpenFailuresCarryTheirTexts) {
    TempDir dir;
    // SQLite creates a missing file but not a missing folder, so the open itself fails and the
    // message gets the path as context.
    auto missing = open_library(dir / "nope" / "library.db");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "kütüphane açılamadı: " + (dir / "nope" / "library.db").string());
    ASSERT_FALSE(missing.error().causes().empty());

    // Opening these 4096 bytes succeeds, since SQLite has not read them yet. The failure comes
    // from migrate_library, which is why the text below is SQLite's alone, without the path.
    testing::write_file(dir / "junk.db", std::string(4096, 'x'));
    auto junk = open_library(dir / "junk.db");
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().text(), "file is not a database");
}

TEST(LibraryDb, VacuumIntoWritesACopyAndRefusesAnExistingTarget) {
    TempDir dir;
    auto lib = open_library(dir / "library.db");
    ASSERT_TRUE(lib);
    ASSERT_TRUE(execute(lib->db(), "INSERT INTO settings (key, value) VALUES ('a', '\"b\"')"));
    ASSERT_TRUE(vacuum_library_into(*lib, dir / "copy.db"));
    // The copy carries its version number along, so it opens as a complete library and needs no
    // migration.
    auto copy = open_library(dir / "copy.db");
    ASSERT_TRUE(copy) << copy.error().text();
    EXPECT_EQ(query_text(*copy, "SELECT value FROM settings"), "\"b\"");

    // VACUUM INTO does not write over a database that already exists, so the first copy stays as
    // it was.
    auto again = vacuum_library_into(*lib, dir / "copy.db");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "kütüphane kopyalanamadı: " + (dir / "copy.db").string());
    // The target's folder is not created for it either.
    EXPECT_FALSE(vacuum_library_into(*lib, dir / "no" / "such.db"));
}

TEST(LibraryDb, ValueRowExistsBindsTheTextWithoutQuotes) {
    auto lib = testing::memory_library();
    ASSERT_TRUE(execute(lib.db(), "INSERT INTO categories (id, name) VALUES (7, 'x')"));
    // After C++ unescaping, the second key is a\"b with the backslash in it, which is what the
    // probe binds for a"b once the outer quotes are off its JSON text.
    ASSERT_TRUE(execute(lib.db(),
                        "INSERT INTO settings (key, value) VALUES "
                        "('Ctrl+K', '1'), ('a\\\"b', '1')"));
    // A null never runs the statement: a broken query still answers true.
    EXPECT_TRUE(*value_row_exists(lib.db(), "not sql", nullptr));
    // The number is bound as the text 7; comparing it with an INTEGER column makes SQLite convert
    // it, so the row is found.
    EXPECT_TRUE(*value_row_exists(lib.db(), "SELECT 1 FROM categories WHERE id = ?1", 7));
    EXPECT_FALSE(*value_row_exists(lib.db(), "SELECT 1 FROM categories WHERE id = ?1", 8));
    const char* by_key = "SELECT 1 FROM settings WHERE key = ?1";
    EXPECT_TRUE(*value_row_exists(lib.db(), by_key, "Ctrl+K"));
    // A quote inside a string keeps its JSON escape.
    EXPECT_TRUE(*value_row_exists(lib.db(), by_key, "a\"b"));
    // A query that does not compile is an error, kept apart from the answer false.
    EXPECT_FALSE(value_row_exists(lib.db(), "SELECT nope", 1));
}

TEST(LibraryDb, TransactionsRollBackOnAnyFailure) {
    auto lib = testing::memory_library();
    auto r = in_transaction(lib.db(), [&]() -> Status {
        TULMO_CHECK(execute(lib.db(), "INSERT INTO settings (key, value) VALUES ('a', '1')"));
        // The same key again breaks its UNIQUE rule. TULMO_CHECK returns that error from the body,
        // and in_transaction then rolls back.
        TULMO_CHECK(execute(lib.db(), "INSERT INTO settings (key, value) VALUES ('a', '2')"));
        return {};
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "UNIQUE constraint failed: settings.key");
    // The first insert had succeeded; the count of 0 shows it was undone with the second.
    EXPECT_EQ(query_int(lib, "SELECT COUNT(*) FROM settings"), 0);
    // The connection is back in autocommit, so a later BEGIN can succeed.
    EXPECT_FALSE(in_transaction_now(lib.db()));
}

TEST(LibraryDb, ColumnReadRules) {
    auto lib = testing::memory_library();
    // The cast yields a value of type TEXT whose one byte, 0xff, is not valid UTF-8. It passes the
    // type check and is stopped by the encoding check.
    auto s = Stmt::prepare(lib.db(), "SELECT 1, 2.5, 'x', NULL, CAST(x'ff' AS TEXT), 0, 3");
    ASSERT_TRUE(*s->step());
    EXPECT_EQ(*s->get_int(0), 1);
    // 2.5 is refused rather than cut down to 2.
    EXPECT_FALSE(s->get_int(1));
    // The other direction is allowed: an INTEGER reads as a float.
    EXPECT_EQ(*s->get_float(0), 1.0);
    EXPECT_EQ(*s->get_float(1), 2.5);
    EXPECT_EQ(*s->get_text(2), "x");
    EXPECT_FALSE(s->get_text(3));
    // The star unwraps a successful Result; what is tested is the optional inside, absent for
    // NULL. On the line above, the Result itself is the failure.
    EXPECT_FALSE(*s->get_opt_text(3));
    EXPECT_FALSE(s->get_text(4));  // not UTF-8
    // Here, too, the star yields the flag's value, so 0 reads as false without being an error,
    // while the text column below is one.
    EXPECT_FALSE(*s->get_flag(5));
    EXPECT_TRUE(*s->get_flag(6));
    EXPECT_FALSE(s->get_flag(2));
}

TEST(LibraryDb, KeptStatementsAreResetReusedAndNeverShared) {
    TempDir dir;
    auto lib = open_library(dir / "library.db");
    ASSERT_TRUE(lib) << lib.error().text();
    ASSERT_TRUE(
        execute(lib->db(), "INSERT INTO settings (key, value) VALUES ('a', '1'), ('b', '2')"));
    const std::string by_key = "SELECT value FROM settings WHERE key = ?1";
    const std::string all = "SELECT key FROM settings ORDER BY key";
    {
        auto a = Stmt::prepare_kept(*lib, by_key, {"a"});
        ASSERT_TRUE(a && *a->step());
        // The same text while the first is in use gets a statement of its own.
        auto b = Stmt::prepare_kept(*lib, by_key, {"b"});
        ASSERT_TRUE(b && *b->step());
        EXPECT_EQ(b->raw_text(0), "2");
        // Reading `a` after `b` has stepped shows that they do not share a statement: one
        // statement bound again would now give "2".
        EXPECT_EQ(a->raw_text(0), "1");
        // Dropped in the middle of its rows.
        auto listing = Stmt::prepare_kept(*lib, all);
        ASSERT_TRUE(listing && *listing->step());
        EXPECT_EQ(listing->raw_text(0), "a");
    }
    // The scope ends in reverse order: `listing` and `b` go back and are kept, then `a` finds its
    // text's place taken and is finalized. Three statements in use leave two idle.
    EXPECT_EQ(kept_statement_count(*lib), 2u);
    // Its bindings were cleared: without one the key is NULL.
    auto unbound = Stmt::prepare_kept(*lib, by_key);
    ASSERT_TRUE(unbound);
    // Comparing a key with NULL matches no row, so the first step already reports the end. A
    // leftover "b" would have found one.
    EXPECT_FALSE(*unbound->step());
    // Hands the statement back, so it is no longer in use while the second connection writes.
    unbound = Stmt();
    // The listing starts again from the top and reads past a write that
    // another connection made after it was dropped: nothing kept it reading.
    sqlite3* other = nullptr;
    // The listing was dropped after its first row, so a position it kept would show up below as a
    // missing "a".
    ASSERT_EQ(sqlite3_open((dir / "library.db").c_str(), &other), SQLITE_OK);
    ASSERT_TRUE(execute(other, "INSERT INTO settings (key, value) VALUES ('c', '3')"));
    sqlite3_close(other);
    auto again = Stmt::prepare_kept(*lib, all);
    ASSERT_TRUE(again);
    std::vector<std::string> keys;
    while (*again->step()) keys.emplace_back(again->raw_text(0));
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(LibraryDb, KeptStatementsFollowSchemaChangesAndPragmasAreNeverKept) {
    auto lib = testing::memory_library();
    ASSERT_TRUE(execute_script(lib.db(), "CREATE TABLE t (a); INSERT INTO t VALUES (1)"));
    const std::string sql = "SELECT * FROM t";
    // Takes the statement from the cache, reads one row and drops it again on return. Each column
    // ends in "|", so the result also shows how many columns there were.
    auto read = [&]() -> Result<std::string> {
        auto s = TULMO_TRY(Stmt::prepare_kept(lib, sql));
        if (!TULMO_TRY(s.step())) return std::string("-");
        std::string row;
        // The columns are counted after the step, because SQLite recompiles a statement for a
        // changed schema during the step, and SELECT * may then have more of them.
        for (int i = 0; i < s.column_count(); ++i) row += fmt::format("{}|", s.raw_int(i));
        return row;
    };
    EXPECT_EQ(*read(), "1|");
    ASSERT_TRUE(execute_script(lib.db(), "ALTER TABLE t ADD COLUMN b DEFAULT 7"));
    // The kept statement from the first read is used again, and the recompile picks up the new
    // column with its default 7.
    EXPECT_EQ(*read(), "1|7|");
    ASSERT_TRUE(execute_script(lib.db(), "DROP TABLE t"));
    // With the table gone the recompile fails, and the caller gets SQLite's text instead of an
    // outdated row.
    auto gone = read();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(), "no such table: t");
    ASSERT_TRUE(
        execute_script(lib.db(), "CREATE TABLE t (x, y, z); INSERT INTO t VALUES (4, 5, 6)"));
    // The same text works again on the new table, so the failure in between has left nothing
    // broken in the cache.
    EXPECT_EQ(*read(), "4|5|6|");

    // A pragma is worked out when it is prepared: each call reads it afresh.
    const std::size_t kept = kept_statement_count(lib);
    ASSERT_TRUE(execute_script(lib.db(), "PRAGMA cache_size = 123"));
    ASSERT_TRUE(execute_kept(lib, "PRAGMA cache_size = 77"));
    // Lower case and leading blanks check that is_pragma recognizes the word in this form too.
    auto size = Stmt::prepare_kept(lib, "  pragma cache_size");
    ASSERT_TRUE(size && *size->step());
    EXPECT_EQ(size->raw_int(0), 77);
    // Dropped before counting: had it come from the cache, it would now be back there and raise
    // the count.
    size = Stmt();
    EXPECT_EQ(kept_statement_count(lib), kept);
}

TEST(LibraryDb, KeptStatementsAreBoundedAndGoBeforeTheConnectionCloses) {
    TempDir dir;
    auto lib = open_library(dir / "library.db");
    ASSERT_TRUE(lib);
    for (std::size_t i = 0; i < kKeptStatements + 10; ++i) {
        // Each number makes a text of its own, so 58 different statements pass through and the 10
        // longest unused are finalized.
        ASSERT_TRUE(execute_kept(*lib, fmt::format("SELECT {}", i)));
    }
    EXPECT_EQ(kept_statement_count(*lib), kKeptStatements);
    // A statement left unfinalized would keep the replaced connection open,
    // and with it its log files.
    *lib = *open_memory_library();
    // SQLite removes the log files when the last connection to a database closes, so their absence
    // proves that the replaced connection really closed.
    EXPECT_FALSE(fs::exists(dir / "library.db-wal"));
    EXPECT_FALSE(fs::exists(dir / "library.db-shm"));
    // So does the end of a library.
    {
        auto second = open_library(dir / "library.db");
        ASSERT_TRUE(second && execute_kept(*second, "SELECT COUNT(*) FROM sounds"));
        // Shows that the log exists while the library is open; without this, its absence after the
        // block would prove nothing.
        EXPECT_TRUE(fs::exists(dir / "library.db-wal"));
    }
    EXPECT_FALSE(fs::exists(dir / "library.db-wal"));
}

}  // namespace
}  // namespace tulmo::core
