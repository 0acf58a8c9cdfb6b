#include "server/store.h"

#include <filesystem>
#include <random>

namespace PelkoServer {
namespace {

constexpr int kSchemaVersion = 1;

constexpr const char* kSchema = R"sql(
CREATE TABLE players(
    id INTEGER PRIMARY KEY,
    username TEXT NOT NULL,
    full_name TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    login_identifier TEXT UNIQUE,
    tokens INTEGER NOT NULL DEFAULT 0 CHECK (tokens >= 0),
    score INTEGER,
    score_seq INTEGER,
    free_play_day INTEGER NOT NULL DEFAULT -1,
    created_at INTEGER NOT NULL
);
-- Board order: best score first; among equal scores, whoever reached it first.
CREATE INDEX players_board ON players(score DESC, score_seq) WHERE score IS NOT NULL;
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
    ('score_seq', 0), ('ranked_players', 0);
)sql";

constexpr const char* kBoardRows =
    "SELECT id, username, full_name, email, score FROM players WHERE score IS NOT NULL "
    "ORDER BY score DESC, score_seq LIMIT ?1 OFFSET ?2";
constexpr const char* kBetterCount = "SELECT count(*) FROM players WHERE score > ?1";
constexpr const char* kTiedBeforeCount =
    "SELECT count(*) FROM players WHERE score = ?1 AND score_seq < ?2";

std::int64_t meta(Db& db, const char* key) {
    auto st = db.prepare("SELECT value FROM meta WHERE key = ?1");
    st.bindAll(std::string_view(key));
    if (!st.step()) throw SqlError(std::string("missing meta value ") + key);
    return st.integer(0);
}

void setMeta(Db& db, const char* key, std::int64_t value) {
    db.prepare("UPDATE meta SET value = ?2 WHERE key = ?1")
        .bindAll(std::string_view(key), value)
        .run();
}

std::int64_t nextScoreSeq(Db& db) {
    auto st = db.prepare("UPDATE meta SET value = value + 1 WHERE key = 'score_seq' RETURNING value");
    if (!st.step()) throw SqlError("missing meta value score_seq");
    return st.integer(0);
}

std::int64_t betterCount(Db& db, std::int64_t score) {
    auto st = db.prepare(kBetterCount);
    st.bindAll(score);
    st.step();
    return st.integer(0);
}

// Rows in board order from `offset`, with positions: equal scores share the position of the
// first of them, so only the first row needs a count.
std::vector<BoardRow> boardRows(Db& db, std::int64_t offset, std::int64_t limit) {
    std::vector<BoardRow> rows;
    auto st = db.prepare(kBoardRows);
    st.bindAll(limit, offset);
    while (st.step()) {
        rows.push_back({st.integer(0), st.text(1), st.text(2), st.text(3), st.integer(4), 0});
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i == 0) {
            rows[i].position = offset == 0 ? 1 : betterCount(db, rows[i].score) + 1;
        } else if (rows[i].score == rows[i - 1].score) {
            rows[i].position = rows[i - 1].position;
        } else {
            rows[i].position = offset + static_cast<std::int64_t>(i) + 1;
        }
    }
    return rows;
}

TokenKind kindFromName(const std::string& name) {
    if (name == "code") return TokenKind::Code;
    if (name == "app") return TokenKind::App;
    return TokenKind::Service;
}

void migrate(Db& db) {
    auto st = db.prepare("PRAGMA user_version");
    st.step();
    std::int64_t version = st.integer(0);
    if (version > kSchemaVersion) {
        throw SqlError("the database was made by a newer pelko-server (schema " +
                       std::to_string(version) + ")");
    }
    if (version == kSchemaVersion) return;
    Transaction tx(db, true);
    db.exec(kSchema);
    db.exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    tx.commit();
}

}  // namespace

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

class Store::ReaderLease {
public:
    explicit ReaderLease(Store& store) : store_(store) {
        std::lock_guard lock(store_.poolMutex_);
        if (!store_.readers_.empty()) {
            db_ = std::move(store_.readers_.back());
            store_.readers_.pop_back();
        }
        if (!db_) {
            db_ = std::make_unique<Db>(store_.path_, false);
            db_->exec("PRAGMA query_only = ON");
        }
    }
    ~ReaderLease() {
        std::lock_guard lock(store_.poolMutex_);
        store_.readers_.push_back(std::move(db_));
    }
    Db& db() { return *db_; }

private:
    Store& store_;
    std::unique_ptr<Db> db_;
};

template <class F>
auto Store::read(F&& body) {
    ReaderLease lease(*this);
    Transaction tx(lease.db(), false);  // one snapshot for all statements of the body
    if constexpr (std::is_void_v<decltype(body(lease.db()))>) {
        body(lease.db());
        tx.commit();
    } else {
        auto result = body(lease.db());
        tx.commit();
        return result;
    }
}

template <class F>
auto Store::write(F&& body) {
    std::lock_guard lock(writeMutex_);
    Transaction tx(*writer_, true);
    if constexpr (std::is_void_v<decltype(body(*writer_))>) {
        body(*writer_);
        tx.commit();
    } else {
        auto result = body(*writer_);
        tx.commit();
        return result;
    }
}

Store::Store(const std::string& path) : path_(path) {
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) throw SqlError("cannot create folder " + parent.string() + ": " + ec.message());
    }
    writer_ = std::make_unique<Db>(path, true);
    writer_->exec("PRAGMA journal_mode = WAL");
    writer_->exec("PRAGMA synchronous = NORMAL");
    writer_->exec("PRAGMA foreign_keys = ON");
    migrate(*writer_);
    // Heals the cached count should anything have changed the file behind the server's back.
    write([](Db& db) {
        auto st = db.prepare("SELECT count(*) FROM players WHERE score IS NOT NULL");
        st.step();
        setMeta(db, "ranked_players", st.integer(0));
    });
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
        auto st =
            db.prepare("SELECT id, username, full_name, email, tokens, score FROM players WHERE id = ?1");
        st.bindAll(id);
        if (!st.step()) return std::nullopt;
        Player p{st.integer(0), st.text(1), st.text(2), st.text(3), st.integer(4), std::nullopt};
        if (!st.isNull(5)) p.score = st.integer(5);
        return p;
    });
}

std::int64_t Store::loginPlayer(const std::string& identifier, std::int64_t startingTokens,
                                std::int64_t now) {
    return write([&](Db& db) {
        {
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

std::optional<StoredToken> Store::token(const Digest& hash) {
    return read([&](Db& db) -> std::optional<StoredToken> {
        auto st = db.prepare("SELECT hash, kind, player_id, expires_at FROM tokens WHERE hash = ?1");
        st.bindAll(std::span<const std::uint8_t>(hash));
        if (!st.step()) return std::nullopt;
        auto stored = st.blob(0);
        if (!constantTimeEqual(stored.data(), stored.size(), hash.data(), hash.size())) {
            return std::nullopt;
        }
        return StoredToken{st.integer(2), kindFromName(st.text(1)), st.integer(3)};
    });
}

std::optional<StoredToken> Store::takeToken(const Digest& hash, TokenKind kind) {
    return write([&](Db& db) -> std::optional<StoredToken> {
        auto st = db.prepare(
            "DELETE FROM tokens WHERE hash = ?1 AND kind = ?2 "
            "RETURNING hash, player_id, expires_at");
        st.bindAll(std::span<const std::uint8_t>(hash), std::string_view(tokenKindName(kind)));
        if (!st.step()) return std::nullopt;
        auto stored = st.blob(0);
        bool same = constantTimeEqual(stored.data(), stored.size(), hash.data(), hash.size());
        StoredToken token{st.integer(1), kind, st.integer(2)};
        st.run();
        if (!same) return std::nullopt;
        return token;
    });
}

std::int64_t Store::purgeExpiredTokens(std::int64_t now) {
    return write([&](Db& db) {
        db.prepare("DELETE FROM tokens WHERE expires_at <= ?1").bindAll(now).run();
        return static_cast<std::int64_t>(db.changes());
    });
}

Standing Store::standing(std::int64_t playerId) {
    return read([&](Db& db) -> Standing {
        auto st = db.prepare("SELECT score, score_seq FROM players WHERE id = ?1");
        st.bindAll(playerId);
        if (!st.step() || st.isNull(0)) return {};
        std::int64_t score = st.integer(0);
        std::int64_t seq = st.integer(1);
        std::int64_t better = betterCount(db, score);
        auto tied = db.prepare(kTiedBeforeCount);
        tied.bindAll(score, seq);
        tied.step();
        return {better + 1, better + tied.integer(0)};
    });
}

BoardPage Store::board(std::int64_t page, std::int64_t perPage, std::int64_t topCount) {
    return read([&](Db& db) {
        BoardPage out;
        out.total = meta(db, "ranked_players");
        std::int64_t offset = (page - 1) * perPage;
        if (offset < out.total) out.rows = boardRows(db, offset, perPage);
        if (page == 1 && static_cast<std::int64_t>(out.rows.size()) >= topCount) {
            out.top.assign(out.rows.begin(), out.rows.begin() + topCount);
        } else {
            out.top = boardRows(db, 0, topCount);
        }
        return out;
    });
}

bool Store::freePlayAvailable(std::int64_t playerId, std::int64_t day) {
    return read([&](Db& db) {
        auto st = db.prepare("SELECT free_play_day FROM players WHERE id = ?1");
        st.bindAll(playerId);
        return st.step() && st.integer(0) != day;
    });
}

bool Store::useFreePlay(std::int64_t playerId, std::int64_t day) {
    return write([&](Db& db) {
        db.prepare("UPDATE players SET free_play_day = ?2 WHERE id = ?1 AND free_play_day <> ?2")
            .bindAll(playerId, day)
            .run();
        return db.changes() == 1;
    });
}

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

ScoreResult Store::submitScore(std::int64_t playerId, std::int64_t score) {
    return write([&](Db& db) -> ScoreResult {
        std::optional<std::int64_t> best;
        {
            auto st = db.prepare("SELECT score FROM players WHERE id = ?1");
            st.bindAll(playerId);
            if (!st.step()) throw SqlError("no player " + std::to_string(playerId));
            if (!st.isNull(0)) best = st.integer(0);
        }
        if (best && *best >= score) return {*best, false};
        std::int64_t seq = nextScoreSeq(db);
        db.prepare("UPDATE players SET score = ?2, score_seq = ?3 WHERE id = ?1")
            .bindAll(playerId, score, seq)
            .run();
        if (!best) setMeta(db, "ranked_players", meta(db, "ranked_players") + 1);
        return {score, true};
    });
}

Season Store::season() {
    return read([](Db& db) {
        return Season{meta(db, "season_end"), meta(db, "prize"), meta(db, "tokens_per_game")};
    });
}

void Store::setSeason(const Season& s) {
    write([&](Db& db) {
        setMeta(db, "season_end", s.end);
        setMeta(db, "prize", s.prize);
        setMeta(db, "tokens_per_game", s.tokensPerGame);
    });
}

SeedResult Store::seed(std::int64_t count, std::uint64_t rngSeed, std::int64_t tokens,
                       std::int64_t maxScore, std::int64_t now) {
    return write([&](Db& db) {
        SeedResult result;
        std::int64_t base;
        {
            auto st = db.prepare("SELECT coalesce(max(id), 0) FROM players");
            st.step();
            base = st.integer(0);
        }
        std::int64_t seq = meta(db, "score_seq");
        std::mt19937_64 rng(rngSeed);
        std::uniform_int_distribution<std::int64_t> scores(0, maxScore);
        result.minScore = maxScore;
        for (std::int64_t i = 1; i <= count; ++i) {
            std::int64_t id = base + i;
            std::int64_t score = scores(rng);
            std::string name = "Demo Player " + std::to_string(id);
            std::string email = "demo" + std::to_string(id) + "@example.invalid";
            db.prepare(
                  "INSERT INTO players(id, username, full_name, email, tokens, score, score_seq, "
                  "created_at) VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7)")
                .bindAll(id, std::string_view(name), std::string_view(email), tokens, score,
                         ++seq, now)
                .run();
            result.minScore = std::min(result.minScore, score);
            result.maxScore = std::max(result.maxScore, score);
        }
        setMeta(db, "score_seq", seq);
        setMeta(db, "ranked_players", meta(db, "ranked_players") + count);
        result.firstId = base + 1;
        result.lastId = base + count;
        return result;
    });
}

std::vector<std::string> Store::boardQueryPlans() {
    return read([](Db& db) {
        std::vector<std::string> lines;
        for (const char* sql : {kBoardRows, kBetterCount, kTiedBeforeCount}) {
            std::string text = std::string("EXPLAIN QUERY PLAN ") + sql;
            auto st = db.prepare(text.c_str());
            while (st.step()) lines.push_back(st.text(3));
        }
        return lines;
    });
}

}  // namespace PelkoServer
