// Settings store on SQLite: one row per key, WAL journal, synchronous=FULL so that every write
// is on disk when it returns. Reads come from an in-memory copy loaded at open.
#include "platform/sqlite/sqlite_settings.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "platform/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

class SqliteSettings final : public Settings {
  public:
    explicit SqliteSettings(std::string path) : path_(std::move(path)) { open(); }
    ~SqliteSettings() override { close(); }

    int32_t getInt(std::string_view key, int32_t fallback) const override {
        auto it = values_.find(key);
        if (it == values_.end()) return fallback;
        if (auto* v = std::get_if<int32_t>(&it->second)) return *v;
        return fallback;
    }
    float getFloat(std::string_view key, float fallback) const override {
        auto it = values_.find(key);
        if (it == values_.end()) return fallback;
        if (auto* v = std::get_if<float>(&it->second)) return *v;
        return fallback;
    }
    std::string getString(std::string_view key, std::string_view fallback) const override {
        auto it = values_.find(key);
        if (it == values_.end()) return std::string(fallback);
        if (auto* v = std::get_if<std::string>(&it->second)) return *v;
        return std::string(fallback);
    }
    void setInt(std::string_view key, int32_t v) override { put(key, v); }
    void setFloat(std::string_view key, float v) override { put(key, v); }
    void setString(std::string_view key, std::string_view v) override { put(key, std::string(v)); }
    bool hasKey(std::string_view key) const override { return values_.find(key) != values_.end(); }
    void deleteKey(std::string_view key) override {
        auto it = values_.find(key);
        if (it == values_.end()) return;
        values_.erase(it);
        if (!del_) return;
        sqlite3_bind_text(del_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        step(del_, "delete");
    }
    void deleteAll() override {
        values_.clear();
        if (db_) exec("DELETE FROM settings");
    }
    void save() override {}  // writes are durable as they happen
    std::vector<std::pair<std::string, Value>> entries() const override {
        return {values_.begin(), values_.end()};
    }

  private:
    enum Kind { kInt = 0, kFloat = 1, kText = 2 };

    void open() {
        if (path_.empty()) return;  // memory only
        if (!tryOpen()) {
            close();
            moveAside();
            if (!tryOpen()) {
                log::error("Settings: cannot open " + path_ + "; settings will not be kept");
                close();
            }
        }
    }

    bool tryOpen() {
        // Create the file owner-only before SQLite touches it; its journal files copy the mode.
        int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
        if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            return fail("open");
        sqlite3_busy_timeout(db_, 2000);
        if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=FULL")) return false;
        if (!exec("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, "
                  "kind INTEGER NOT NULL, value)"))
            return false;
        if (!checkIntegrity() || !load()) return false;
        if (sqlite3_prepare_v2(db_,
                               "INSERT INTO settings(key, kind, value) VALUES(?1, ?2, ?3) "
                               "ON CONFLICT(key) DO UPDATE SET kind = ?2, value = ?3",
                               -1, &put_, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, "DELETE FROM settings WHERE key = ?1", -1, &del_, nullptr) !=
                SQLITE_OK)
            return fail("prepare");
        return true;
    }

    bool checkIntegrity() {
        sqlite3_stmt* st = nullptr;
        bool ok = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK &&
                  sqlite3_step(st) == SQLITE_ROW &&
                  std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") == 0;
        sqlite3_finalize(st);
        if (!ok) log::error("Settings: " + path_ + " failed its integrity check");
        return ok;
    }

    bool load() {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT key, kind, value FROM settings", -1, &st, nullptr) !=
            SQLITE_OK)
            return fail("read");
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::string key(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            switch (sqlite3_column_int(st, 1)) {
                case kInt:
                    values_[key] = static_cast<int32_t>(sqlite3_column_int64(st, 2));
                    break;
                case kFloat:
                    values_[key] = static_cast<float>(sqlite3_column_double(st, 2));
                    break;
                default: {
                    auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
                    values_[key] = std::string(t ? t : "");
                }
            }
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) return fail("read");
        return true;
    }

    void put(std::string_view key, Value v) {
        values_[std::string(key)] = v;
        if (!put_) return;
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
        step(put_, "write");
    }

    void step(sqlite3_stmt* st, const char* what) {
        if (sqlite3_step(st) != SQLITE_DONE)
            log::error(std::string("Settings: ") + what + " failed: " + sqlite3_errmsg(db_));
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }

    bool exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) == SQLITE_OK) return true;
        log::error("Settings: " + path_ + ": " + (err ? err : "error"));
        sqlite3_free(err);
        return false;
    }

    bool fail(const char* what) {
        log::error("Settings: cannot " + std::string(what) + " " + path_ + ": " +
                   (db_ ? sqlite3_errmsg(db_) : "out of memory"));
        return false;
    }

    void close() {
        sqlite3_finalize(put_);
        sqlite3_finalize(del_);
        put_ = del_ = nullptr;
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    void moveAside() {
        values_.clear();
        std::string aside = path_ + ".damaged-" + std::to_string(std::time(nullptr));
        std::error_code ec;
        fs::rename(path_, aside, ec);
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(path_ + suffix, ec);
        log::error("Settings: " + path_ + " was damaged; moved it to " + aside +
                   " and started a fresh store");
    }

    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* put_ = nullptr;
    sqlite3_stmt* del_ = nullptr;
    std::map<std::string, Value, std::less<>> values_;
};

}  // namespace

std::unique_ptr<Settings> openSqliteSettings(const std::string& directory) {
    if (directory.empty()) return std::make_unique<SqliteSettings>("");
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) log::error("Settings: cannot create " + directory + ": " + ec.message());
    return std::make_unique<SqliteSettings>((fs::path(directory) / "settings.db").string());
}

}  // namespace engine
