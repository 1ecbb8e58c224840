#pragma once

// The library database: one SQLite connection plus the two paths other code
// needs, and the small statement layer every row operation goes through
// (numbered parameters only, column reads with fixed rules, one transaction
// shape). Database errors travel unchanged with SQLite's own text.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/error.h"
#include "base/json.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tulmo::core {

using base::Error;
using base::Result;
using base::Status;

struct SqliteCloser {
    void operator()(sqlite3* db) const;
};
using Connection = std::unique_ptr<sqlite3, SqliteCloser>;

class StatementCache;
class PlayFactsCache;

// One open, migrated library. Used by one thread at a time.
struct Library {
    Library() = default;
    Library(Library&&) noexcept = default;
    // The old connection's kept statements go before the connection itself,
    // so that it closes at once and holds no file.
    Library& operator=(Library&& o) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The sound store: "sounds" beside the database file; absent in memory.
    std::optional<std::filesystem::path> store_folder;
    // The database file as given to open_library; absent in memory.
    std::optional<std::filesystem::path> db_path;
    Connection connection;
    // The statements of the frequent calls, prepared once for this
    // connection (prepare_kept); declared after the connection, so they are
    // finalized before it closes. Absent: every statement is prepared anew.
    std::shared_ptr<StatementCache> statements;
    // What plays read of sound records, valid for this connection only
    // (store/play_facts.h). Absent: every play reads its row.
    std::shared_ptr<PlayFactsCache> play_facts;

    sqlite3* db() const { return connection.get(); }
};

// One value bound to a numbered parameter. Flags go through `flag()`, so that
// a stray pointer never binds as a boolean.
class SqlArg {
  public:
    SqlArg(std::nullptr_t) {}
    SqlArg(std::int64_t v) : m_value(v) {}
    SqlArg(int v) : m_value(static_cast<std::int64_t>(v)) {}
    SqlArg(std::uint32_t v) : m_value(static_cast<std::int64_t>(v)) {}
    SqlArg(double v) : m_value(v) {}
    SqlArg(std::string_view v) : m_value(v) {}
    SqlArg(const std::string& v) : m_value(std::string_view(v)) {}
    SqlArg(const char* v) : m_value(std::string_view(v)) {}
    template <class T>
    SqlArg(const std::optional<T>& v) {
        if (v) *this = SqlArg(*v);
    }

    using Value = std::variant<std::monostate, std::int64_t, double, std::string_view>;
    const Value& value() const { return m_value; }

  private:
    Value m_value;
};

inline SqlArg flag(bool b) { return SqlArg(b ? 1 : 0); }

// A prepared statement; steps and reads columns by the library's read rules.
class Stmt {
  public:
    Stmt() = default;
    Stmt(Stmt&& o) noexcept
        : m_db(o.m_db), m_stmt(std::exchange(o.m_stmt, nullptr)), m_home(std::move(o.m_home)) {}
    Stmt& operator=(Stmt&& o) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt();

    // Prepares one statement and binds ?1, ?2, ... in order.
    static Result<Stmt> prepare(sqlite3* db, std::string_view sql,
                                std::initializer_list<SqlArg> args = {});
    static Result<Stmt> prepare_only(sqlite3* db, std::string_view sql);
    // The same from the library's kept statements: the first call for a text
    // prepares it, later ones reuse it once it is back (reset, bindings
    // cleared, when the Stmt is dropped). A text in use gets a second
    // statement of its own. Not for PRAGMA texts, which SQLite works out when
    // they are prepared: those are always prepared anew.
    static Result<Stmt> prepare_kept(const Library& lib, std::string_view sql,
                                     std::initializer_list<SqlArg> args = {});
    Status bind(int index, const SqlArg& arg);

    // true: a row is ready; false: the statement is done.
    Result<bool> step();
    // Steps to the end, for statements that return no rows we care about.
    Status run();

    int column_count() const;
    std::string column_name(int i) const;
    // The stored type: SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL.
    int column_type(int i) const;

    // Read rules: integer must be INTEGER; float REAL or INTEGER; text TEXT
    // and valid UTF-8; optional forms take NULL as absent; a flag is an
    // INTEGER, true when not 0.
    Result<std::int64_t> get_int(int i) const;
    Result<double> get_float(int i) const;
    Result<std::string> get_text(int i) const;
    Result<bool> get_flag(int i) const;
    Result<std::optional<std::int64_t>> get_opt_int(int i) const;
    Result<std::optional<double>> get_opt_float(int i) const;
    Result<std::optional<std::string>> get_opt_text(int i) const;
    // Raw bytes of a TEXT or BLOB value, without checks.
    std::string_view raw_text(int i) const;
    std::int64_t raw_int(int i) const;
    double raw_float(int i) const;

  private:
    Error column_error(int i, std::string_view expected) const;
    // Finalizes the statement, or hands it back to the cache it came from.
    void release() noexcept;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    std::weak_ptr<StatementCache> m_home;
};

// Statements kept for one connection, by their SQL text. At most
// kKeptStatements idle ones; past that the longest unused goes.
inline constexpr std::size_t kKeptStatements = 48;
std::shared_ptr<StatementCache> statement_cache_new(sqlite3* db);
// Idle statements now kept (for tests).
std::size_t kept_statement_count(const Library& lib);
// Finalizes every idle kept statement; statements in use are finalized when
// they are dropped.
void clear_kept_statements(const Library& lib);

// The error of the connection's last failed call, with SQLite's own text.
Error db_error(sqlite3* db);

// Runs one statement to its end; returns the number of rows it changed.
Result<std::int64_t> execute(sqlite3* db, std::string_view sql,
                             std::initializer_list<SqlArg> args = {});
// The same with a kept statement (Stmt::prepare_kept).
Result<std::int64_t> execute_kept(const Library& lib, std::string_view sql,
                                  std::initializer_list<SqlArg> args = {});

// Runs a text that may hold several statements (migration steps, pragmas).
Status execute_script(sqlite3* db, const std::string& sql);

// The single-row rule: a change of exactly one row, else `not_found`.
Status expect_one_row(Result<std::int64_t> changed, std::string_view not_found);

std::int64_t last_insert_id(sqlite3* db);

// "BEGIN DEFERRED", the body, "COMMIT"; any failure (COMMIT's included) rolls
// back while the connection is still inside the transaction, ignoring the
// ROLLBACK's own failure, and returns that failure.
template <class F>
auto in_transaction(sqlite3* db, F&& body) -> decltype(body());

// --- Whole-database operations ---

inline constexpr int kSchemaVersion = 19;

Result<Library> open_library(const std::filesystem::path& path);
Result<Library> open_memory_library();
// Connection settings and migration steps; the Library only when current.
Result<Library> migrate_library(Connection connection,
                                std::optional<std::filesystem::path> store_folder);
bool quick_check_library(const Library& lib);
// SQLite's full integrity check: every page, record and index of the file.
// Its first problems, joined by "; ", as the error; SQLite's own error when
// the file cannot even be read that far (a damaged schema).
Status check_integrity(sqlite3* db);
Status vacuum_library_into(const Library& lib, const std::filesystem::path& target);
// The name the backup writer knows it by.
inline Status vacuum_into(const Library& lib, const std::filesystem::path& target) {
    return vacuum_library_into(lib, target);
}
// The trash restore's existence probe: a JSON null exists at once; any other
// value is bound as its compact JSON text with every leading and trailing
// double quote removed.
Result<bool> value_row_exists(sqlite3* db, std::string_view query, const base::Json& value);

// --- template body ---

bool in_transaction_now(sqlite3* db);
void rollback_quietly(sqlite3* db);

template <class F>
auto in_transaction(sqlite3* db, F&& body) -> decltype(body()) {
    if (auto b = execute(db, "BEGIN DEFERRED"); !b) return std::unexpected(std::move(b).error());
    auto result = body();
    if (!result) {
        if (in_transaction_now(db)) rollback_quietly(db);
        return result;
    }
    if (auto c = execute(db, "COMMIT"); !c) {
        if (in_transaction_now(db)) rollback_quietly(db);
        return std::unexpected(std::move(c).error());
    }
    return result;
}

}  // namespace tulmo::core
