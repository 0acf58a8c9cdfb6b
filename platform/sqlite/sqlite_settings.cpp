// Settings store on SQLite: one row per key in WAL mode with synchronous=NORMAL, so a commit is
// in the file system when it returns (it survives the process being killed) without waiting
// for an fsync. Checkpoints, the part that syncs, run at open, at close and on a helper thread,
// never inside a write. Reads come from an in-memory copy, which is also what a damaged file
// is rebuilt from.
#include "platform/sqlite/sqlite_settings.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// WAL pages after which a commit asks the helper thread for a checkpoint.
constexpr int kCheckpointPages = 256;

// What the file holds is at fault, not the place it is in: anything but the codes of a folder,
// disk or lock that will not let us work (those are never damage, and nothing is moved).
bool isDamage(int rc) {
    switch (rc & 0xff) {
        case SQLITE_OK:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_NOLFS:
        case SQLITE_PROTOCOL:
        case SQLITE_INTERRUPT:
            return false;
        default:
            return true;
    }
}

class SqliteSettings final : public CachedSettings {
  public:
    enum class Opened { Ok, Damaged, Unusable };

    explicit SqliteSettings(std::string path) : path_(std::move(path)) {}
    ~SqliteSettings() override { close(true); }

    // Opens the file; a damaged one is moved aside and rebuilt from the rows that could still be
    // read. False, with `error`, when the file cannot be opened or written at all.
    bool start(std::string& error) {
        if (path_.empty()) return true;  // memory only
        Opened opened = tryOpen();
        if (opened == Opened::Damaged) {
            std::string why = lastError_;
            salvage();
            close(false);
            std::string aside = moveAside();
            opened = tryOpen();
            if (opened == Opened::Ok) {
                rewriteAll();
                log::error("Settings: " + path_ + " was damaged (" + why + "); moved it to " +
                           aside + " and kept the " + std::to_string(values_.size()) +
                           " values that could be read");
            }
        }
        if (opened != Opened::Ok) {
            error = "cannot write the settings store " + path_ + ": " + lastError_;
            close(false);
            return false;
        }
        return true;
    }

    void save() override {}  // writes are durable as they happen

  protected:
    void stored(std::string_view key, const Value& v) override { write(key, v); }
    void removed(std::string_view key) override {
        if (!del_) return;
        sqlite3_bind_text(del_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        step(del_, "delete");
    }
    void removedAll() override {
        if (db_) written(exec("DELETE FROM settings"), "delete");
    }

  private:
    enum Kind { kInt = 0, kFloat = 1, kText = 2 };

    Opened tryOpen() {
        // Create the file owner-only before SQLite touches it; its journal files copy the mode.
        int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            lastError_ = std::strerror(errno);
            return Opened::Unusable;
        }
        ::close(fd);
        int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK) return failed(rc);
        sqlite3_busy_timeout(db_, 2000);
        for (const char* sql :
             {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA wal_autocheckpoint=0",
              "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, "
              "kind INTEGER NOT NULL, value)",
              // A real write: a directory or file that cannot take one fails here, at open.
              "PRAGMA user_version=1"})
            if ((rc = exec(sql)) != SQLITE_OK) return failed(rc);
        if (Opened o = checkIntegrity(); o != Opened::Ok) return o;
        if (Opened o = load(); o != Opened::Ok) return o;
        if ((rc = sqlite3_prepare_v2(db_,
                                     "INSERT INTO settings(key, kind, value) VALUES(?1, ?2, ?3) "
                                     "ON CONFLICT(key) DO UPDATE SET kind = ?2, value = ?3",
                                     -1, &put_, nullptr)) != SQLITE_OK ||
            (rc = sqlite3_prepare_v2(db_, "DELETE FROM settings WHERE key = ?1", -1, &del_,
                                     nullptr)) != SQLITE_OK)
            return failed(rc);
        exec("PRAGMA wal_checkpoint(TRUNCATE)");
        sqlite3_wal_hook(db_, &SqliteSettings::onCommit, this);
        return Opened::Ok;
    }

    Opened failed(int rc) {
        lastError_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        return isDamage(rc) ? Opened::Damaged : Opened::Unusable;
    }

    // The whole check, not quick_check: an index that disagrees with its table passes the
    // quick one and then fails every write. The store is a few pages, so it costs little.
    Opened checkIntegrity() {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, &st, nullptr);
        if (rc != SQLITE_OK) return failed(rc);
        rc = sqlite3_step(st);
        bool ok = rc == SQLITE_ROW &&
                  std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") == 0;
        sqlite3_finalize(st);
        if (ok) return Opened::Ok;
        if (rc != SQLITE_ROW && !isDamage(rc)) return failed(rc);
        lastError_ = "integrity check failed";
        return Opened::Damaged;
    }

    // Reads one row into `out`; false when the row does not fit the store's shape.
    static bool readRow(sqlite3_stmt* st, std::string& key, Value& out) {
        if (sqlite3_column_type(st, 0) != SQLITE_TEXT ||
            sqlite3_column_type(st, 1) != SQLITE_INTEGER)
            return false;
        key.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                   static_cast<size_t>(sqlite3_column_bytes(st, 0)));
        int type = sqlite3_column_type(st, 2);
        switch (sqlite3_column_int64(st, 1)) {
            case kInt:
                if (type != SQLITE_INTEGER) return false;
                out = static_cast<int32_t>(sqlite3_column_int64(st, 2));
                return true;
            case kFloat:
                if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return false;
                out = static_cast<float>(sqlite3_column_double(st, 2));
                return true;
            case kText:
                if (type != SQLITE_TEXT) return false;
                out = std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)),
                                  static_cast<size_t>(sqlite3_column_bytes(st, 2)));
                return true;
            default:
                return false;
        }
    }

    Opened load() {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db_, "SELECT key, kind, value FROM settings", -1, &st, nullptr);
        if (rc != SQLITE_OK) return failed(rc);
        std::string key;
        Value value;
        Opened result = Opened::Ok;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (!readRow(st, key, value)) {
                lastError_ = "a row does not fit the store";
                result = Opened::Damaged;
                break;
            }
            values_[key] = std::move(value);
        }
        if (result == Opened::Ok && rc != SQLITE_DONE) result = failed(rc);
        sqlite3_finalize(st);
        return result;
    }

    // Best effort on a damaged file: every row that still reads and fits.
    void salvage() {
        if (!db_) return;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT key, kind, value FROM settings", -1, &st, nullptr) !=
            SQLITE_OK)
            return;
        std::string key;
        Value value;
        while (sqlite3_step(st) == SQLITE_ROW)
            if (readRow(st, key, value)) values_[key] = std::move(value);
        sqlite3_finalize(st);
    }

    void write(std::string_view key, const Value& v) {
        if (!put_) return;
        bindRow(key, v);
        step(put_, "write");
    }

    // Binds key, type and value to the upsert statement.
    void bindRow(std::string_view key, const Value& v) {
        sqlite3_bind_text(put_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        if (auto* i = std::get_if<int32_t>(&v)) {
            sqlite3_bind_int(put_, 2, kInt);
            sqlite3_bind_int64(put_, 3, *i);
        } else if (auto* f = std::get_if<float>(&v)) {
            sqlite3_bind_int(put_, 2, kFloat);
            sqlite3_bind_double(put_, 3, *f);
        } else {
            auto& s = std::get<std::string>(v);
            sqlite3_bind_int(put_, 2, kText);
            sqlite3_bind_text(put_, 3, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
    }

    void step(sqlite3_stmt* st, const char* what) {
        int rc = sqlite3_step(st);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        written(rc == SQLITE_DONE ? SQLITE_OK : rc, what);
    }

    // After a write: a file found damaged is moved aside and rebuilt from memory, so the value
    // just written (already in memory) is kept with all the others.
    void written(int rc, const char* what) {
        if (rc == SQLITE_OK) return;
        std::string why = sqlite3_errmsg(db_);
        if (!isDamage(rc)) {
            log::error(std::string("Settings: ") + what + " failed: " + why);
            return;
        }
        close(false);
        std::string aside = moveAside();
        if (tryOpen() == Opened::Ok && rewriteAll()) {
            log::error("Settings: " + path_ + " turned out damaged (" + why + "); moved it to " +
                       aside + " and wrote a fresh store from the values in memory");
        } else {
            log::error("Settings: " + path_ + " turned out damaged (" + why +
                       ") and a fresh store could not be written: " + lastError_ +
                       "; settings will not be kept");
            close(false);
        }
    }

    // Writes every value in memory, in one transaction, into the (fresh) file.
    bool rewriteAll() {
        if (exec("BEGIN") != SQLITE_OK) return false;
        bool ok = true;
        for (auto& [key, value] : values_) {
            bindRow(key, value);
            ok = ok && sqlite3_step(put_) == SQLITE_DONE;
            sqlite3_reset(put_);
            sqlite3_clear_bindings(put_);
        }
        if (!ok) {
            lastError_ = sqlite3_errmsg(db_);
            exec("ROLLBACK");
            return false;
        }
        return exec("COMMIT") == SQLITE_OK;
    }

    int exec(const char* sql) {
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) lastError_ = sqlite3_errmsg(db_);
        return rc;
    }

    static int onCommit(void* self, sqlite3*, const char*, int pages) {
        if (pages >= kCheckpointPages) static_cast<SqliteSettings*>(self)->checkpointAside();
        return SQLITE_OK;
    }

    // A checkpoint syncs the file: it runs on a connection of its own on a helper thread. One
    // at a time; the next large WAL asks again.
    void checkpointAside() {
        if (checkpointing_.joinable()) {
            if (!checkpointDone_) return;
            checkpointing_.join();
        }
        checkpointDone_ = false;
        checkpointing_ = std::thread([this, path = path_] {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
                sqlite3_busy_timeout(db, 2000);
                sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            }
            sqlite3_close_v2(db);
            checkpointDone_ = true;
        });
    }

    void close(bool checkpoint) {
        if (checkpointing_.joinable()) checkpointing_.join();
        sqlite3_finalize(put_);
        sqlite3_finalize(del_);
        put_ = del_ = nullptr;
        if (db_ && checkpoint) exec("PRAGMA wal_checkpoint(TRUNCATE)");
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    // The file and its journal files go aside together: the journal may hold the last commits.
    std::string moveAside() {
        std::string aside = path_ + ".damaged-" + std::to_string(std::time(nullptr));
        std::error_code ec;
        fs::rename(path_, aside, ec);
        for (const char* suffix : {"-wal", "-shm"}) {
            fs::rename(path_ + suffix, aside + suffix, ec);
            fs::remove(path_ + suffix, ec);
        }
        return aside;
    }

    std::string path_;
    std::string lastError_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* put_ = nullptr;
    sqlite3_stmt* del_ = nullptr;
    std::thread checkpointing_;
    std::atomic<bool> checkpointDone_{false};
};

}  // namespace

std::unique_ptr<Settings> openSqliteSettings(const std::string& directory, std::string* error) {
    std::string why;
    if (directory.empty()) return std::make_unique<SqliteSettings>("");
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) {
        why = "cannot create the data directory " + directory + ": " + ec.message();
    } else {
        auto store =
            std::make_unique<SqliteSettings>((fs::path(directory) / "settings.db").string());
        if (store->start(why)) return store;
    }
    if (error)
        *error = why;
    else
        log::error("Settings: " + why);
    return nullptr;
}

}  // namespace engine
