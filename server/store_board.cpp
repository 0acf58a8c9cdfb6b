// The Store's leaderboard side: score writes, pages, standings, demo players, and the rank
// index that answers them without walking the table.
#include <random>

#include "server/store_access.h"

namespace PelkoServer {
namespace {

// Column order is id, score, score_seq, while a RankEntry is filled as score, seq, id, so syncRank
// reads the columns as 1, 2, 0. There is no ORDER BY because the index places each entry itself.
constexpr const char* kRankedPlayers =
    "SELECT id, score, score_seq FROM players WHERE score IS NOT NULL";
constexpr const char* kPlayerNames = "SELECT username, full_name, email FROM players WHERE id = ?1";
constexpr const char* kPlayerScore = "SELECT score, score_seq FROM players WHERE id = ?1";
constexpr const char* kBoardVersion = "SELECT value FROM meta WHERE key = 'board_version'";

// Equal scores share the position of the first of them: 1 + the number of better scores.
std::vector<BoardRow> withPositions(const RankIndex& rank, const std::vector<RankEntry>& entries,
                                    std::int64_t offset) {
    // `offset` must be the board index of entries[0], and the caller must hold rankMutex_, since
    // the first row queries the index.
    std::vector<BoardRow> rows;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        BoardRow row;
        row.playerId = entries[i].playerId;
        row.score = entries[i].score;
        // Entries arrive in board order, so a tie is always with the row just before and copies
        // its position.
        if (i > 0 && entries[i].score == entries[i - 1].score) {
            row.position = rows.back().position;
        } else if (i > 0) {
            // Every entry before a new score is strictly better, so its place gives the position
            // without asking the index. With offset 20, i = 1 gives position 22.
            row.position = offset + static_cast<std::int64_t>(i) + 1;
        } else {
            // The first entry's tie may have begun on an earlier page. If indexes 18 to 20 share a
            // score and the page starts at 20, 18 scores are better and the position is 19, not
            // 21.
            row.position = rank.betterThan(row.score) + 1;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void fillNames(Db& db, std::vector<BoardRow>& rows) {
    for (auto& row : rows) {
        auto st = db.prepare(kPlayerNames);
        st.bindAll(row.playerId);
        // A row whose player is not found keeps empty names and stays on the board.
        if (st.step()) {
            row.username = st.text(0);
            row.fullName = st.text(1);
            row.email = st.text(2);
        }
    }
}

}  // namespace

void Store::syncRank(Db& db) {
    // The callers' write transaction keeps other processes from committing between this read and
    // the scan below, so the version matches the rows loaded.
    std::int64_t version = readMeta(db, "board_version");
    std::unique_lock lock(rankMutex_);
    // Tests for inequality because a failed write leaves -1 here. Returning also releases the
    // lock, which submitScore and seed take again later in the same transaction.
    if (rankVersion_ == version) return;
    rank_.clear();
    auto st = db.prepare(kRankedPlayers);
    while (st.step()) rank_.insert({st.integer(1), st.integer(2), st.integer(0)});
    rankVersion_ = version;
}

void Store::refreshRank() {
    // Runs after read() has returned, so the caller no longer holds a reader's snapshot or the
    // shared rank lock, which syncRank needs exclusively.
    write([this](Db& db) { syncRank(db); });
}

ScoreResult Store::submitScore(std::int64_t playerId, std::int64_t score) {
    return write([&](Db& db) -> ScoreResult {
        // The index must be current before the change below: setting rankVersion_ to the new
        // version would otherwise hide scores another process had written.
        syncRank(db);
        std::optional<std::int64_t> best;
        std::int64_t oldSeq = 0;
        {
            auto st = db.prepare(kPlayerScore);
            st.bindAll(playerId);
            if (!st.step()) throw SqlError("no player " + std::to_string(playerId));
            if (!st.isNull(0)) {
                best = st.integer(0);
                oldSeq = st.integer(1);
            }
        }
        // With a best of 50, submitting 50 or 40 returns {50, false} and moves neither counter, so
        // the old sequence number keeps its place among ties.
        if (best && *best >= score) return {*best, false};
        std::int64_t seq = bumpMeta(db, "score_seq");
        db.prepare("UPDATE players SET score = ?2, score_seq = ?3 WHERE id = ?1")
            .bindAll(playerId, score, seq)
            .run();
        std::int64_t version = bumpMeta(db, "board_version");
        // Changed before the commit: a reader may see the new order a moment early, never late.
        std::unique_lock lock(rankMutex_);
        // The old entry is found by its score and sequence number together, which is why both were
        // read before the UPDATE.
        if (best) rank_.erase(*best, oldSeq);
        rank_.insert({score, seq, playerId});
        rankVersion_ = version;
        return {score, true};
    });
}

Standing Store::standing(std::int64_t playerId) {
    for (int attempt = 0;; ++attempt) {
        auto result = read([&](Db& db) -> std::optional<Standing> {
            auto version = db.prepare(kBoardVersion);
            version.step();
            auto st = db.prepare(kPlayerScore);
            st.bindAll(playerId);
            bool scored = st.step() && !st.isNull(0);
            // The version check and the lookups share one lock, so no writer can change the index
            // between them.
            std::shared_lock lock(rankMutex_);
            if (!rankCurrent(version.integer(0))) return std::nullopt;
            // A filled optional with zeros ends the loop; nullopt would mean a stale index and
            // another try. An unknown player id also ends here.
            if (!scored) return Standing{};
            std::int64_t score = st.integer(0);
            std::int64_t better = rank_.betterThan(score);
            // With scores 90, 70, 70, the later 70 has one better score, so its rank is 2 while
            // its index is 2, counted from 0.
            return Standing{better + 1, rank_.indexOf(score, st.integer(1)), score};
        });
        if (result) return *result;
        refreshRank();
    }
}

BoardPage Store::board(std::int64_t page, std::int64_t perPage, std::int64_t topCount) {
    for (;;) {
        auto result = read([&](Db& db) -> std::optional<BoardPage> {
            auto version = db.prepare(kBoardVersion);
            version.step();
            BoardPage out;
            {
                std::shared_lock lock(rankMutex_);
                if (!rankCurrent(version.integer(0))) return std::nullopt;
                // Pages count from 1: page 3 at 20 per page starts at index 40.
                std::int64_t offset = (page - 1) * perPage;
                out.total = rank_.size();
                out.rows = withPositions(rank_, rank_.range(offset, perPage), offset);
                out.top = withPositions(rank_, rank_.range(0, topCount), 0);
            }
            // Names are fetched after the rank lock is released, so these queries do not hold up
            // score writes, yet still come from the same snapshot.
            fillNames(db, out.rows);
            fillNames(db, out.top);
            return out;
        });
        if (result) return *result;
        refreshRank();
    }
}

SeedResult Store::seed(std::int64_t count, std::uint64_t rngSeed, std::int64_t tokens,
                       std::int64_t maxScore, std::int64_t now) {
    return write([&](Db& db) {
        syncRank(db);
        SeedResult result;
        std::int64_t base;
        {
            auto st = db.prepare("SELECT coalesce(max(id), 0) FROM players");
            st.step();
            base = st.integer(0);
        }
        // Read once, counted up in memory and written back after the loop; the write transaction
        // keeps others from taking the same numbers.
        std::int64_t seq = readMeta(db, "score_seq");
        std::mt19937_64 rng(rngSeed);
        // Both ends are included, so maxScore must not be negative.
        std::uniform_int_distribution<std::int64_t> scores(0, maxScore);
        std::vector<RankEntry> added;
        // Starts at the top so that draws can only lower it. With a count of 0 it stays there, and
        // lastId ends up one below firstId.
        result.minScore = maxScore;
        for (std::int64_t i = 1; i <= count; ++i) {
            std::int64_t id = base + i;
            std::int64_t score = scores(rng);
            std::string name = "Demo Player " + std::to_string(id);
            std::string email = "demo" + std::to_string(id) + "@example.invalid";
            db.prepare(
                  "INSERT INTO players(id, username, full_name, email, tokens, score, score_seq, "
                  "created_at) VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7)")
                .bindAll(id, std::string_view(name), std::string_view(email), tokens, score, ++seq,
                         now)
                .run();
            added.push_back({score, seq, id});
            result.minScore = std::min(result.minScore, score);
            result.maxScore = std::max(result.maxScore, score);
        }
        writeMeta(db, "score_seq", seq);
        std::int64_t version = bumpMeta(db, "board_version");
        std::unique_lock lock(rankMutex_);
        // Filled only after all the inserts, so readers wait for the index update alone and not
        // for the SQL.
        for (const auto& e : added) rank_.insert(e);
        rankVersion_ = version;
        result.firstId = base + 1;
        result.lastId = base + count;
        return result;
    });
}

std::vector<std::string> Store::boardQueryPlans() {
    return read([](Db& db) {
        std::vector<std::string> lines;
        // kRankedPlayers is left out: it reads every scored player, but only when the index is
        // reloaded.
        for (const char* sql : {kPlayerNames, kPlayerScore, kBoardVersion}) {
            std::string text = std::string("EXPLAIN QUERY PLAN ") + sql;
            // Column 3 of EXPLAIN QUERY PLAN is the readable detail. The query itself is not run,
            // so ?1 can stay unbound.
            auto st = db.prepare(text.c_str());
            while (st.step()) lines.push_back(st.text(3));
        }
        return lines;
    });
}

}  // namespace PelkoServer
