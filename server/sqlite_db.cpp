/*
 * Wraps one SQLite connection so that callers bind, step and read without the C API, with failures
 * of those calls thrown as SqlError. Db compiles each text once, owns the result and lends it out
 * as a Statement, which resets it when it goes away. Transaction sends its BEGIN, COMMIT and
 * ROLLBACK through the same cache. Two live Statements of one text would share a single cursor.
 */
#include "server/sqlite_db.h"

#include <mutex>

namespace PelkoServer {
namespace {

// Reads the connection's latest error, so it must be called before anything else uses db. A null
// db means the open could not even allocate a handle.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw SqlError(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

constexpr int kBusyTimeoutMs = 5000;

// SQLite's memory statistics take one process-wide mutex on every allocation, which serialises
// all connections; they must be switched off before SQLite initialises.
void configureOnce() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

// Reset ends a half-read query but keeps its bindings, so they are cleared separately for the next
// borrower.
Statement::~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before
    // step().
    if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        fail(db_, "bind");
    }
    return *this;
}

Statement& Statement::bind(int index, std::span<const std::uint8_t> value) {
    if (sqlite3_bind_blob(stmt_, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        fail(db_, "bind");
    }
    return *this;
}

Statement& Statement::bind(int index, Null) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Also reached when a lock outlasts the busy timeout.
    fail(db_, "step");
}

void Statement::run() {
    while (step()) {
    }
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::text(int column) const {
    // The text call comes before the byte count because it may convert the value and so change its
    // length.
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
}

// Points into SQLite's own memory: use it before the next step() and before the Statement goes
// away.
std::span<const std::uint8_t> Statement::blob(int column) const {
    auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

Db::Db(const std::string& path, bool create) {
    configureOnce();
    // NOMUTEX drops the connection's own lock, so two threads must not use one Db at once.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        std::string message = "cannot open database " + path;
        // A failed open can still leave a handle, and ~Db does not run when the constructor
        // throws. The handle is closed here, after fail() has read its message.
        try {
            fail(db_, message);
        } catch (...) {
            sqlite3_close(db_);
            throw;
        }
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
}

Db::~Db() {
    // Finalized first, because sqlite3_close refuses while statements remain.
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

void Db::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw SqlError(message);
    }
}

Statement Db::prepare(const char* sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
            SQLITE_OK) {
            fail(db_, "prepare");
        }
        it = cache_.emplace(sql, stmt).first;
    }
    return Statement(it->second, db_);
}

std::int64_t Db::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Db::changes() const {
    return sqlite3_changes(db_);
}

Transaction::Transaction(Db& db, bool write) : db_(db) {
    // IMMEDIATE takes the write lock now, so a writer waits here and not halfway through its work.
    db_.prepare(write ? "BEGIN IMMEDIATE" : "BEGIN").run();
}

Transaction::~Transaction() {
    if (!open_) return;
    try {
        db_.prepare("ROLLBACK").run();
    } catch (const SqlError&) {
        // Nothing to roll back when the failure already ended the transaction.
    }
}

void Transaction::commit() {
    db_.prepare("COMMIT").run();
    // Stays true when COMMIT throws, so the destructor still rolls back.
    open_ = false;
}

}  // namespace PelkoServer
