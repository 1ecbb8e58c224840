/*
 * Opens the library's SQLite connection, brings its schema up to date and runs statements on it.
 * Opening goes through open_connection to migrate_library, which sets up the connection, runs the
 * outstanding migration steps and then hands out a Library with an empty statement cache. Stmt
 * wraps one prepared statement; a kept one is taken out of StatementCache by its SQL text and
 * handed back by release() when the Stmt is dropped. The Stmt refers to the cache weakly, so one
 * that outlives its cache finalizes its statement itself. Failure texts are read from the
 * connection and must be fetched before another call on it replaces them.
 */
#include "store/db.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/json_write.h"
#include "base/unicode.h"

#include "store/file_ops.h"
#include "store/migrations.h"
#include "store/play_facts.h"

namespace fs = std::filesystem;

namespace tulmo::core {

// With statements still unfinalized, sqlite3_close_v2 succeeds but leaves the connection open
// until the last of them is finalized, which is why the kept ones have to go first.
void SqliteCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Error db_error(sqlite3* db) { return Error(db ? sqlite3_errmsg(db) : "veritabanı açık değil"); }

Library& Library::operator=(Library&& o) noexcept {
    if (this != &o) {
        // Assigning the members in declaration order would close the old connection first, with
        // its idle statements still unfinalized. Dropping the cache here finalizes them while that
        // connection is open.
        statements.reset();
        connection = std::move(o.connection);
        statements = std::move(o.statements);
        play_facts = std::move(o.play_facts);
        store_folder = std::move(o.store_folder);
        db_path = std::move(o.db_path);
    }
    return *this;
}

// --- kept statements ---

// Idle statements by their text, each with the tick of its last use. Used on
// the connection's one thread; statements in use are not here.
class StatementCache {
  public:
    explicit StatementCache(sqlite3* db) : m_db(db) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() { clear(); }

    sqlite3* db() const { return m_db; }

    // The idle statement of `sql`, now in use; nullptr when there is none.
    sqlite3_stmt* take(std::string_view sql) {
        auto it = m_entries.find(sql);
        if (it == m_entries.end()) return nullptr;
        it->second.used = ++m_tick;
        // The entry stays, with its idle pointer now null. A second take of the same text
        // therefore answers nullptr, and the caller prepares a statement of its own.
        return std::exchange(it->second.idle, nullptr);
    }

    // A reset statement back from use: kept when no other of its text is
    // idle, else finalized.
    void give_back(sqlite3_stmt* stmt) {
        const char* text = sqlite3_sql(stmt);
        auto it = text ? m_entries.find(std::string_view(text)) : m_entries.end();
        if (it == m_entries.end() && text) {
            // Room is made before the insert, so the map stays within the bound: with 48 texts
            // known, a 49th pushes out the one with the lowest tick. Entries whose statement is in
            // use count too.
            if (m_entries.size() >= kKeptStatements) drop_oldest();
            it = m_entries.emplace(std::string(text), Entry{}).first;
        }
        // Two statements of one text can be in use together; the first one back is kept, and the
        // second finds the place taken and is finalized.
        if (it == m_entries.end() || it->second.idle) {
            sqlite3_finalize(stmt);
            return;
        }
        it->second.idle = stmt;
        it->second.used = ++m_tick;
    }

    std::size_t idle_count() const {
        return std::size_t(std::count_if(m_entries.begin(), m_entries.end(),
                                         [](const auto& e) { return e.second.idle != nullptr; }));
    }

    // Statements in use are not touched. If one comes back to this cache later, give_back finds no
    // entry for its text and makes a new one.
    void clear() {
        for (auto& [sql, e] : m_entries) {
            if (e.idle) sqlite3_finalize(e.idle);
        }
        m_entries.clear();
    }

  private:
    struct Entry {
        sqlite3_stmt* idle = nullptr;
        std::uint64_t used = 0;
    };
    // Together with std::equal_to<> this lets find() look up a string_view without building a
    // std::string for the call.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };

    // Needs a non-empty map, since min_element would otherwise give end(). give_back calls it with
    // at least kKeptStatements entries present. The entry dropped may have its statement in use;
    // then there is nothing to finalize.
    void drop_oldest() {
        auto oldest = std::min_element(m_entries.begin(), m_entries.end(), [](auto& a, auto& b) {
            return a.second.used < b.second.used;
        });
        if (oldest->second.idle) sqlite3_finalize(oldest->second.idle);
        m_entries.erase(oldest);
    }

    sqlite3* m_db;
    // The keys own their text, because the pointer from sqlite3_sql dies with its statement.
    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> m_entries;
    // A counter rather than a clock: take and give_back both advance it, so two uses never tie and
    // drop_oldest has one clear choice.
    std::uint64_t m_tick = 0;
};

std::shared_ptr<StatementCache> statement_cache_new(sqlite3* db) {
    return std::make_shared<StatementCache>(db);
}

std::size_t kept_statement_count(const Library& lib) {
    return lib.statements ? lib.statements->idle_count() : 0;
}

void clear_kept_statements(const Library& lib) {
    if (lib.statements) lib.statements->clear();
}

namespace {

// PRAGMA statements do their work, or read their value, when they are
// prepared: a kept one would answer what it found back then.
bool is_pragma(std::string_view sql) {
    std::size_t i = 0;
    while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\n' || sql[i] == '\t')) ++i;
    constexpr std::string_view kWord = "pragma";
    // This also keeps sql[i + k] in range below; i is at most sql.size(), so the subtraction
    // cannot wrap.
    if (sql.size() - i < kWord.size()) return false;
    for (std::size_t k = 0; k < kWord.size(); ++k) {
        const char ch = sql[i + k];
        if (char(ch | 0x20) != kWord[k]) return false;
    }
    return true;
}

}  // namespace

// --- Stmt ---

void Stmt::release() noexcept {
    if (!m_stmt) return;
    // The member is cleared first, so a repeated release() does nothing.
    sqlite3_stmt* stmt = std::exchange(m_stmt, nullptr);
    std::shared_ptr<StatementCache> home = m_home.lock();
    m_home.reset();
    // Without a home the statement was never meant to be kept, or its cache is already gone;
    // either way it ends here.
    if (!home || home->db() != m_db) {
        sqlite3_finalize(stmt);
        return;
    }
    // Reset ends the statement's read of the database at once.
    sqlite3_reset(stmt);
    // A reset leaves bound values in place. Without this, a later user who binds fewer parameters
    // would run with the previous user's values.
    sqlite3_clear_bindings(stmt);
    // give_back may allocate for a new entry, and an exception leaving this noexcept function
    // would end the program. When that allocation throws, the cache has not stored the statement,
    // so finalizing it here frees it once.
    try {
        home->give_back(stmt);
    } catch (...) {
        sqlite3_finalize(stmt);
    }
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
    if (this != &o) {
        // The statement held so far goes back to its own cache before the members that lead there
        // are overwritten.
        release();
        m_db = o.m_db;
        m_stmt = std::exchange(o.m_stmt, nullptr);
        m_home = std::move(o.m_home);
    }
    return *this;
}

Stmt::~Stmt() { release(); }

Result<Stmt> Stmt::prepare_kept(const Library& lib, std::string_view sql,
                                std::initializer_list<SqlArg> args) {
    sqlite3* db = lib.db();
    const auto& cache = lib.statements;
    // A Stmt made this way has no home, so it is finalized when dropped.
    if (!cache || cache->db() != db || is_pragma(sql)) return prepare(db, sql, args);
    Stmt s;
    s.m_db = db;
    s.m_stmt = cache->take(sql);
    if (!s.m_stmt) {
        // The persistent flag tells SQLite that the statement will live long, so it spares its
        // small pool of quick memory.
        int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &s.m_stmt, nullptr);
        if (rc != SQLITE_OK) return base::fail(db_error(db));
        // A text that is empty, or holds just blanks or a comment, compiles without error but
        // yields no statement.
        if (!s.m_stmt) return base::fail("boş SQL metni");
    }
    // Kept only when the statement is the whole text, so that its text finds
    // it again.
    const char* text = sqlite3_sql(s.m_stmt);
    // For "SELECT 1; SELECT 2" SQLite compiles the first statement alone; the texts differ and the
    // statement gets no home. The home is set before binding, so a failed bind still returns the
    // statement through the destructor of `s`.
    if (text && std::string_view(text) == sql) s.m_home = cache;
    int i = 1;
    // SQLite numbers parameters from 1. Too many arguments make bind fail; parameters left without
    // one read as NULL.
    for (const SqlArg& a : args) TULMO_CHECK(s.bind(i++, a));
    return s;
}

Result<Stmt> Stmt::prepare_only(sqlite3* db, std::string_view sql) {
    Stmt s;
    s.m_db = db;
    // The length is passed, so `sql` needs no terminating zero. Text after the first statement is
    // ignored, as the tail pointer is null.
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s.m_stmt, nullptr);
    if (rc != SQLITE_OK) return base::fail(db_error(db));
    if (!s.m_stmt) return base::fail("boş SQL metni");
    return s;
}

Result<Stmt> Stmt::prepare(sqlite3* db, std::string_view sql, std::initializer_list<SqlArg> args) {
    auto s = TULMO_TRY(prepare_only(db, sql));
    int i = 1;
    for (const SqlArg& a : args) TULMO_CHECK(s.bind(i++, a));
    return s;
}

Status Stmt::bind(int index, const SqlArg& arg) {
    int rc = std::visit(
        [&](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return sqlite3_bind_null(m_stmt, index);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return sqlite3_bind_int64(m_stmt, index, v);
            } else if constexpr (std::is_same_v<T, double>) {
                return sqlite3_bind_double(m_stmt, index, v);
            } else {
                // SQLITE_TRANSIENT makes SQLite copy the text at once. SqlArg holds just a view,
                // and the caller's string may be gone before the first step.
                return sqlite3_bind_text64(m_stmt, index, v.data(), v.size(), SQLITE_TRANSIENT,
                                           SQLITE_UTF8);
            }
        },
        arg.value());
    if (rc != SQLITE_OK) return base::fail(db_error(m_db));
    return {};
}

Result<bool> Stmt::step() {
    // Everything other than a row or the end, such as a broken constraint or a busy database,
    // becomes an error with the connection's text.
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return base::fail(db_error(m_db));
}

Status Stmt::run() {
    for (;;) {
        bool row = TULMO_TRY(step());
        if (!row) return {};
    }
}

int Stmt::column_count() const { return sqlite3_column_count(m_stmt); }

std::string Stmt::column_name(int i) const {
    const char* n = sqlite3_column_name(m_stmt, i);
    // SQLite answers null when it runs out of memory, and a std::string must not be built from
    // null.
    return n ? n : "";
}

int Stmt::column_type(int i) const { return sqlite3_column_type(m_stmt, i); }

namespace {

const char* stored_type_word(int t) {
    switch (t) {
        case SQLITE_INTEGER:
            return "tamsayı";
        case SQLITE_FLOAT:
            return "ondalık sayı";
        case SQLITE_TEXT:
            return "metin";
        case SQLITE_BLOB:
            return "ikili veri";
        default:
            return "NULL";
    }
}

}  // namespace

Error Stmt::column_error(int i, std::string_view expected) const {
    // The index in the message counts from 0: text in column 3 named "sort" read by get_int gives
    // "3. sütun (sort) okunamadı: tamsayı beklenirken metin bulundu".
    return Error(fmt::format("{}. sütun ({}) okunamadı: {} beklenirken {} bulundu", i,
                             column_name(i), expected, stored_type_word(column_type(i))));
}

Result<std::int64_t> Stmt::get_int(int i) const {
    // The type is checked first because sqlite3_column_int64 converts silently: the text "12"
    // would pass as 12 and NULL as 0.
    if (column_type(i) != SQLITE_INTEGER) return base::fail(column_error(i, "tamsayı"));
    return sqlite3_column_int64(m_stmt, i);
}

Result<double> Stmt::get_float(int i) const {
    int t = column_type(i);
    if (t == SQLITE_FLOAT) return sqlite3_column_double(m_stmt, i);
    if (t == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(m_stmt, i));
    return base::fail(column_error(i, "sayı"));
}

Result<std::string> Stmt::get_text(int i) const {
    if (column_type(i) != SQLITE_TEXT) return base::fail(column_error(i, "metin"));
    std::string_view s = raw_text(i);
    // SQLite stores TEXT without checking its encoding, so the bytes are checked here before they
    // leave as a string.
    if (!base::valid_utf8(s)) {
        return base::fail(
            fmt::format("{}. sütun ({}) okunamadı: geçersiz UTF-8 metin", i, column_name(i)));
    }
    return std::string(s);
}

Result<bool> Stmt::get_flag(int i) const {
    if (column_type(i) != SQLITE_INTEGER) return base::fail(column_error(i, "tamsayı"));
    return sqlite3_column_int64(m_stmt, i) != 0;
}

Result<std::optional<std::int64_t>> Stmt::get_opt_int(int i) const {
    if (column_type(i) == SQLITE_NULL) return std::optional<std::int64_t>();
    return TULMO_TRY(get_int(i));
}

Result<std::optional<double>> Stmt::get_opt_float(int i) const {
    if (column_type(i) == SQLITE_NULL) return std::optional<double>();
    return TULMO_TRY(get_float(i));
}

Result<std::optional<std::string>> Stmt::get_opt_text(int i) const {
    if (column_type(i) == SQLITE_NULL) return std::optional<std::string>();
    return TULMO_TRY(get_text(i));
}

// The pointer is fetched before the length, the order SQLite asks for, since fetching may convert
// the value. The view points into the statement and holds until the next step, reset or drop. NULL
// and empty values both give an empty view.
std::string_view Stmt::raw_text(int i) const {
    const void* p = sqlite3_column_blob(m_stmt, i);
    int n = sqlite3_column_bytes(m_stmt, i);
    if (!p || n <= 0) return {};
    return std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(n));
}

std::int64_t Stmt::raw_int(int i) const { return sqlite3_column_int64(m_stmt, i); }
double Stmt::raw_float(int i) const { return sqlite3_column_double(m_stmt, i); }

// --- helpers ---

Result<std::int64_t> execute(sqlite3* db, std::string_view sql,
                             std::initializer_list<SqlArg> args) {
    auto s = TULMO_TRY(Stmt::prepare(db, sql, args));
    TULMO_CHECK(s.run());
    // SQLite counts the rows of the latest INSERT, UPDATE or DELETE. After another kind of
    // statement, such as COMMIT, this is still the earlier count.
    return static_cast<std::int64_t>(sqlite3_changes64(db));
}

Result<std::int64_t> execute_kept(const Library& lib, std::string_view sql,
                                  std::initializer_list<SqlArg> args) {
    auto s = TULMO_TRY(Stmt::prepare_kept(lib, sql, args));
    TULMO_CHECK(s.run());
    return static_cast<std::int64_t>(sqlite3_changes64(lib.db()));
}

Status execute_script(sqlite3* db, const std::string& sql) {
    char* msg = nullptr;
    // Execution stops at the first statement that fails, and outside a transaction the ones before
    // it stay done.
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    if (rc == SQLITE_OK) return {};
    Error e(msg ? msg : sqlite3_errstr(rc));
    sqlite3_free(msg);
    return base::fail(std::move(e));
}

Status expect_one_row(Result<std::int64_t> changed, std::string_view not_found) {
    if (!changed) return std::unexpected(std::move(changed).error());
    // Zero rows and two rows both give `not_found`. The change itself is not undone here; that
    // takes a transaction around the call.
    if (*changed != 1) return base::fail(std::string(not_found));
    return {};
}

std::int64_t last_insert_id(sqlite3* db) { return sqlite3_last_insert_rowid(db); }

// Autocommit is off from BEGIN until COMMIT or ROLLBACK. SQLite may also roll back by itself on
// some errors, so callers ask this before sending a ROLLBACK of their own.
bool in_transaction_now(sqlite3* db) { return sqlite3_get_autocommit(db) == 0; }

void rollback_quietly(sqlite3* db) { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }

// --- opening and migrating ---

namespace {

// Read-write, created when missing, URI names allowed, no SQLite mutex: the
// connection is only ever used by one thread at a time.
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

Result<Connection> open_connection(const std::string& name) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &raw, kOpenFlags, nullptr);
    // Taken into ownership before the result is checked: a failed open usually still hands out a
    // handle, which holds the error text and must be closed.
    Connection conn(raw);
    if (rc != SQLITE_OK) {
        return base::fail(raw ? db_error(raw) : Error(sqlite3_errstr(rc)));
    }
    sqlite3_extended_result_codes(raw, 1);
    return conn;
}

Result<std::int64_t> read_user_version(sqlite3* db) {
    auto s = TULMO_TRY(Stmt::prepare(db, "PRAGMA user_version"));
    bool row = TULMO_TRY(s.step());
    if (!row) return base::fail("user_version okunamadı");
    return s.get_int(0);
}

// Runs step `n`, counted from 1, in one transaction with its version number, so both land or
// neither does. A failure in step 7 leaves the file at version 6.
Status run_migration_step(sqlite3* db, int n) {
    TULMO_CHECK(execute(db, "BEGIN DEFERRED"));
    auto undo = [&](Error e) -> Status {
        if (in_transaction_now(db)) rollback_quietly(db);
        return base::fail(std::move(e));
    };
    if (auto s = execute_script(db, kLibraryMigrations[n - 1]); !s) {
        return undo(std::move(s).error().context(fmt::format("şema göçü {}", n)));
    }
    if (auto s = execute_script(db, fmt::format("PRAGMA user_version = {}", n)); !s) {
        return undo(std::move(s).error());
    }
    if (auto s = execute(db, "COMMIT"); !s) return undo(std::move(s).error());
    return {};
}

}  // namespace

Result<Library> migrate_library(Connection connection, std::optional<fs::path> store_folder) {
    // This pointer stays good after the connection is moved into the Library below, because the
    // move passes on the same handle.
    sqlite3* db = connection.get();
    // The pragma answers the mode it ended in; an in-memory database stays in
    // its own mode, which is no failure.
    {
        auto s = TULMO_TRY(Stmt::prepare(db, "PRAGMA journal_mode = WAL"));
        // This is the first statement that reads the file, since SQLite opens it lazily; a file
        // that is no database fails here rather than in open_connection.
        TULMO_CHECK(s.run());
    }
    // SQLite keeps this setting per connection and ignores changes to it inside a transaction, so
    // it is set before the migration steps begin.
    TULMO_CHECK(execute_script(db, "PRAGMA foreign_keys = 1"));
    if (sqlite3_busy_timeout(db, 2000) != SQLITE_OK) return base::fail(db_error(db));

    std::int64_t v = TULMO_TRY(read_user_version(db));
    if (v > kSchemaVersion) {
        return base::fail("kütüphane daha yeni bir Tulmo sürümüyle oluşturulmuş (şema {} > {})", v,
                          kSchemaVersion);
    }
    // A new file has version 0 and runs steps 1 to 19; version 6 starts at 7; version 19 runs
    // none.
    for (int n = static_cast<int>(v) + 1; n <= kSchemaVersion; ++n) {
        TULMO_CHECK(run_migration_step(db, n));
    }
    Library lib;
    lib.store_folder = std::move(store_folder);
    lib.connection = std::move(connection);
    lib.statements = statement_cache_new(db);
    lib.play_facts = play_facts_cache_new();
    return lib;
}

Result<Library> open_library(const fs::path& path) {
    // A new database file is created private: SQLite would make it 0644, and
    // its -wal and -shm files take the database file's mode.
    if (!path.string().starts_with("file:")) create_private_file(path);
    auto conn = open_connection(path.string());
    if (!conn)
        return base::fail(std::move(conn).error().context("kütüphane açılamadı: " + path.string()));
    fs::path folder = path.parent_path();
    // A bare "library.db" has an empty parent path; the store then becomes "./sounds".
    if (folder.empty()) folder = ".";
    auto lib = TULMO_TRY(migrate_library(std::move(*conn), folder / "sounds"));
    lib.db_path = path;
    return lib;
}

Result<Library> open_memory_library() {
    auto conn = TULMO_TRY(open_connection(":memory:"));
    return migrate_library(std::move(conn), std::nullopt);
}

bool quick_check_library(const Library& lib) {
    auto s = Stmt::prepare(lib.db(), "PRAGMA quick_check");
    if (!s) return false;
    auto row = s->step();
    if (!row || !*row) return false;
    auto text = s->get_text(0);
    return text && *text == "ok";
}

Status check_integrity(sqlite3* db) {
    // A few problems name the damage well enough; a ruined file has thousands.
    auto s = TULMO_TRY(Stmt::prepare(db, "PRAGMA integrity_check(5)"));
    std::string problems;
    while (TULMO_TRY(s.step())) {
        std::string line = base::sanitize_utf8(s.raw_text(0));
        // A sound file answers with the single row "ok", which leaves `problems` empty. Rows "a"
        // and "b" become "a; b".
        if (line == "ok" && problems.empty()) continue;
        problems += (problems.empty() ? "" : "; ") + line;
    }
    if (!problems.empty()) return base::fail(Error(std::move(problems)));
    return {};
}

Status vacuum_library_into(const Library& lib, const fs::path& target) {
    std::string target_text = base::sanitize_utf8(target.string());
    if (auto r = execute(lib.db(), "VACUUM INTO ?1", {target_text}); !r) {
        return base::fail(std::move(r).error().context("kütüphane kopyalanamadı: " + target_text));
    }
    std::error_code ec;
    // The copy is limited to its owner like the library file. Failing to set the mode does not
    // fail the finished copy.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, ec);
    return {};
}

Result<bool> value_row_exists(sqlite3* db, std::string_view query, const base::Json& value) {
    if (value.is_null()) return true;
    std::string text = base::json_to_text(value);
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] == '"') ++b;
    while (e > b && text[e - 1] == '"') --e;
    // The string "Ctrl+K" has the JSON text "Ctrl+K" in quotes and is bound without them; the
    // number 7 is bound as the text 7. The view points into `text`, which lives until the bind has
    // copied it.
    auto s = TULMO_TRY(Stmt::prepare(db, query, {std::string_view(text).substr(b, e - b)}));
    return s.step();
}

}  // namespace tulmo::core
