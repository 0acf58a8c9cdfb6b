/*
 * Keeps players, tokens and the season in one SQLite file. The constructor makes the file
 * owner-only, opens the writer connection and creates the tables if they are not there yet. The
 * other methods pass their SQL as a lambda to read() or write(), which hands it the connection to
 * use. Limits such as one free play a day, or a balance that never goes below zero, sit in the
 * WHERE clause of the statement that changes the row, so no other request can come between test
 * and change.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "server/store_access.h"

namespace PelkoServer {
namespace {

constexpr int kSchemaVersion = 1;

// Players made by createPlayer have a NULL login_identifier, and UNIQUE lets any number of NULLs
// stand side by side. The free play day starts at -1 so that it differs from every day from 0 up.
// The meta rows are inserted here because writeMeta and bumpMeta only update existing ones.
constexpr const char* kSchema = R"sql(
CREATE TABLE players(
    id INTEGER PRIMARY KEY,
    username TEXT NOT NULL,
    full_name TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    login_identifier TEXT UNIQUE,
    tokens INTEGER NOT NULL DEFAULT 0 CHECK (tokens >= 0),
    score INTEGER,      -- best score; NULL until the first one
    score_seq INTEGER,  -- when the best was reached, as a counter: ties go first come first
    free_play_day INTEGER NOT NULL DEFAULT -1,
    created_at INTEGER NOT NULL
);
CREATE TABLE tokens(
    hash BLOB PRIMARY KEY,
    kind TEXT NOT NULL CHECK (kind IN ('code', 'app', 'service')),
    player_id INTEGER NOT NULL REFERENCES players(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX tokens_player ON tokens(player_id);
CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
INSERT INTO meta(key, value) VALUES
    ('season_end', 0), ('prize', 0), ('tokens_per_game', 0),
    ('score_seq', 0), ('board_version', 0);
)sql";

// The CHECK on tokens.kind admits three names, so what is left after the two tests is "service".
TokenKind kindFromName(const std::string& name) {
    if (name == "code") return TokenKind::Code;
    if (name == "app") return TokenKind::App;
    return TokenKind::Service;
}

// A new file reports user_version 0 and gets the tables, a file at 1 is left alone, and one at 2
// is refused before anything is written to it.
void migrate(Db& db) {
    auto st = db.prepare("PRAGMA user_version");
    st.step();
    std::int64_t version = st.integer(0);
    if (version > kSchemaVersion) {
        throw SqlError("the database was made by a newer pelko-server (schema " +
                       std::to_string(version) + ")");
    }
    if (version == kSchemaVersion) return;
    // Tables and version number are committed together. If the schema fails halfway, the rollback
    // leaves version 0 and the next start begins afresh.
    Transaction tx(db, true);
    db.exec(kSchema);
    db.exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    tx.commit();
}

}  // namespace

std::int64_t readMeta(Db& db, const char* key) {
    auto st = db.prepare("SELECT value FROM meta WHERE key = ?1");
    st.bindAll(std::string_view(key));
    if (!st.step()) throw SqlError(std::string("missing meta value ") + key);
    return st.integer(0);
}

void writeMeta(Db& db, const char* key, std::int64_t value) {
    db.prepare("UPDATE meta SET value = ?2 WHERE key = ?1")
        .bindAll(std::string_view(key), value)
        .run();
}

// Adds one and reads the result in a single statement: a stored 4 becomes 5, and 5 is returned.
std::int64_t bumpMeta(Db& db, const char* key) {
    auto st = db.prepare("UPDATE meta SET value = value + 1 WHERE key = ?1 RETURNING value");
    st.bindAll(std::string_view(key));
    if (!st.step()) throw SqlError(std::string("missing meta value ") + key);
    std::int64_t value = st.integer(0);
    // Steps past the returned row to finish the update; the value is copied before that because
    // the row is then gone.
    st.run();
    return value;
}

// These names are what tokens.kind stores, so they must agree with its CHECK and with
// kindFromName.
const char* tokenKindName(TokenKind kind) {
    switch (kind) {
        case TokenKind::Code:
            return "code";
        case TokenKind::App:
            return "app";
        case TokenKind::Service:
            return "service";
    }
    return "service";
}

namespace {
// The file holds e-mails and token hashes: owner-only, in folders of its own made owner-only.
// Folders that already exist are left as they are.
void prepareOwnerOnly(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    std::vector<fs::path> missing;
    // Collects the folders that do not exist yet, which can only be told before create_directories
    // runs. For a/b/c/db with only a present, the list is a/b/c and a/b. The break ends the walk
    // at a root, which is its own parent.
    for (fs::path p = parent; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec) throw SqlError("cannot create folder " + parent.string() + ": " + ec.message());
    for (auto& p : missing) fs::permissions(p, fs::perms::owner_all, ec);
    // SQLite gives its -wal and -shm files the mode of the database file.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;  // the open below reports why
    ::fchmod(fd, 0600);
    ::close(fd);
    // Both may be left from an earlier run with another mode. When they do not exist, chmod fails
    // and nothing changes.
    for (const char* suffix : {"-wal", "-shm"}) ::chmod((path + suffix).c_str(), 0600);
}
}  // namespace

Store::Store(const std::string& path) : path_(path) {
    // Must come before the open, as SQLite would create a missing file with its own default mode.
    prepareOwnerOnly(path);
    writer_ = std::make_unique<Db>(path, true);
    // In WAL mode readers on other connections can go on while this one writes.
    writer_->exec("PRAGMA journal_mode = WAL");
    writer_->exec("PRAGMA synchronous = NORMAL");
    // A setting of the connection, not of the file; deleting a player removes its tokens only
    // where it is on.
    writer_->exec("PRAGMA foreign_keys = ON");
    migrate(*writer_);
}

Store::~Store() = default;

std::int64_t Store::createPlayer(const NewPlayer& p, std::int64_t now) {
    return write([&](Db& db) {
        db.prepare(
              "INSERT INTO players(username, full_name, email, tokens, created_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5)")
            .bindAll(std::string_view(p.username), std::string_view(p.fullName),
                     std::string_view(p.email), p.tokens, now)
            .run();
        return db.lastInsertId();
    });
}

std::optional<Player> Store::player(std::int64_t id) {
    return read([&](Db& db) -> std::optional<Player> {
        auto st = db.prepare(
            "SELECT id, username, full_name, email, tokens, score FROM players WHERE id = ?1");
        st.bindAll(id);
        if (!st.step()) return std::nullopt;
        Player p{st.integer(0), st.text(1), st.text(2), st.text(3), st.integer(4), std::nullopt};
        // integer() would turn NULL into 0, so the null test is what keeps "no score yet" apart
        // from a score of 0.
        if (!st.isNull(5)) p.score = st.integer(5);
        return p;
    });
}

// Finds the player or creates one, so starting tokens are granted once: a first login with 10 gets
// a row with 10, and later ones return the same id and leave the balance alone. The identifier
// also serves as the first username and full name.
std::int64_t Store::loginPlayer(const std::string& identifier, std::int64_t startingTokens,
                                std::int64_t now) {
    return write([&](Db& db) {
        {
            // The inner block returns this query to the cache before the INSERT runs.
            auto st = db.prepare("SELECT id FROM players WHERE login_identifier = ?1");
            st.bindAll(std::string_view(identifier));
            if (st.step()) return st.integer(0);
        }
        db.prepare(
              "INSERT INTO players(username, full_name, login_identifier, tokens, created_at) "
              "VALUES (?1, ?1, ?1, ?2, ?3)")
            .bindAll(std::string_view(identifier), startingTokens, now)
            .run();
        return db.lastInsertId();
    });
}

void Store::saveToken(const Digest& hash, TokenKind kind, std::int64_t playerId,
                      std::int64_t expiresAt) {
    write([&](Db& db) {
        db.prepare("INSERT INTO tokens(hash, kind, player_id, expires_at) VALUES (?1, ?2, ?3, ?4)")
            .bindAll(std::span<const std::uint8_t>(hash), std::string_view(tokenKindName(kind)),
                     playerId, expiresAt)
            .run();
    });
}

// Expiry is not tested here; expiresAt is handed back for the caller to judge.
std::optional<StoredToken> Store::token(const Digest& hash) {
    return read([&](Db& db) -> std::optional<StoredToken> {
        auto st =
            db.prepare("SELECT hash, kind, player_id, expires_at FROM tokens WHERE hash = ?1");
        st.bindAll(std::span<const std::uint8_t>(hash));
        if (!st.step()) return std::nullopt;
        auto stored = st.blob(0);
        if (!constantTimeEqual(stored.data(), stored.size(), hash.data(), hash.size())) {
            return std::nullopt;
        }
        return StoredToken{st.integer(2), kindFromName(st.text(1)), st.integer(3)};
    });
}

// Deletes and returns the row in one statement, so a second call with the same token finds
// nothing. A token of another kind does not match and stays in place. As in token(), expiry is
// left to the caller.
std::optional<StoredToken> Store::takeToken(const Digest& hash, TokenKind kind) {
    return write([&](Db& db) -> std::optional<StoredToken> {
        auto st = db.prepare(
            "DELETE FROM tokens WHERE hash = ?1 AND kind = ?2 "
            "RETURNING hash, player_id, expires_at");
        st.bindAll(std::span<const std::uint8_t>(hash), std::string_view(tokenKindName(kind)));
        if (!st.step()) return std::nullopt;
        auto stored = st.blob(0);
        // stored points into the current row, so the comparison and the copies must come before
        // run() steps past it.
        bool same = constantTimeEqual(stored.data(), stored.size(), hash.data(), hash.size());
        StoredToken token{st.integer(1), kind, st.integer(2)};
        st.run();
        if (!same) return std::nullopt;
        return token;
    });
}

std::int64_t Store::purgeExpiredTokens(std::int64_t now) {
    return write([&](Db& db) {
        // A token expiring exactly now goes too: at now 100, expires_at 100 is deleted and 101 is
        // kept.
        db.prepare("DELETE FROM tokens WHERE expires_at <= ?1").bindAll(now).run();
        return static_cast<std::int64_t>(db.changes());
    });
}

bool Store::freePlayAvailable(std::int64_t playerId, std::int64_t day) {
    return read([&](Db& db) {
        auto st = db.prepare("SELECT free_play_day FROM players WHERE id = ?1");
        st.bindAll(playerId);
        // An unknown player gives no row and so false.
        return st.step() && st.integer(0) != day;
    });
}

// The first call for a day changes one row and returns true; a second changes none and returns
// false, as does an unknown player.
bool Store::useFreePlay(std::int64_t playerId, std::int64_t day) {
    return write([&](Db& db) {
        db.prepare("UPDATE players SET free_play_day = ?2 WHERE id = ?1 AND free_play_day <> ?2")
            .bindAll(playerId, day)
            .run();
        return db.changes() == 1;
    });
}

// With 10 tokens and a price of 3 the row drops to 7 and 7 is returned. With 2 tokens no row
// matches, nothing is taken and the result is empty; an unknown player gives the same.
std::optional<std::int64_t> Store::spendTokens(std::int64_t playerId, std::int64_t price) {
    return write([&](Db& db) -> std::optional<std::int64_t> {
        auto st = db.prepare(
            "UPDATE players SET tokens = tokens - ?2 WHERE id = ?1 AND tokens >= ?2 "
            "RETURNING tokens");
        st.bindAll(playerId, price);
        if (!st.step()) return std::nullopt;
        std::int64_t balance = st.integer(0);
        st.run();
        return balance;
    });
}

Season Store::season() {
    // Reads the three rows in one read() call; a missing row throws from readMeta and does not
    // pass for 0.
    return read([](Db& db) {
        return Season{readMeta(db, "season_end"), readMeta(db, "prize"),
                      readMeta(db, "tokens_per_game")};
    });
}

void Store::setSeason(const Season& s) {
    write([&](Db& db) {
        writeMeta(db, "season_end", s.end);
        writeMeta(db, "prize", s.prize);
        writeMeta(db, "tokens_per_game", s.tokensPerGame);
    });
}

}  // namespace PelkoServer
