// A thin RAII layer over one SQLite connection: cached prepared statements, bound parameters.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace PelkoServer {

class SqlError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Null {};

// A cached statement borrowed from its connection; reset (bindings cleared) when it goes away.
// Valid only while its Db lives and only on the thread that uses that Db.
class Statement {
  public:
    Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, std::span<const std::uint8_t> value);
    Statement& bind(int index, Null);

    template <class... Args>
    Statement& bindAll(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // True while there is a row to read.
    bool step();
    // Runs a statement that is not expected to give rows.
    void run();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::span<const std::uint8_t> blob(int column) const;

  private:
    sqlite3_stmt* stmt_;
    sqlite3* db_;
};

class Db {
  public:
    // Opens (creating if asked) the file with a busy timeout; throws SqlError.
    Db(const std::string& path, bool create);
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db();

    void exec(const char* sql);
    // The statement text is the cache key; pass literals or stable texts.
    Statement prepare(const char* sql);
    std::int64_t lastInsertId() const;
    int changes() const;

  private:
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// BEGIN (IMMEDIATE for writers) ... COMMIT; rolls back when left without commit().
class Transaction {
  public:
    Transaction(Db& db, bool write);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

  private:
    Db& db_;
    bool open_ = true;
};

}  // namespace PelkoServer
