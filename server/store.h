// The service's persistent state in one SQLite file (WAL): players, tokens, season, leaderboard.
// Every statement is parameterised. Thread-safe: reads use pooled connections, writes are
// serialised on one connection behind a mutex, each in its own IMMEDIATE transaction.
// The board order is kept in a RankIndex, loaded from the file on first use and updated with
// every score write; a version counter in the file tells when another process changed scores.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "server/crypto.h"
#include "server/rank_index.h"
#include "server/sqlite_db.h"

namespace PelkoServer {

enum class TokenKind { Code, App, Service };
const char* tokenKindName(TokenKind kind);

struct NewPlayer {
    std::string username;
    std::string fullName;
    std::string email;
    std::int64_t tokens = 0;
};

struct Player {
    std::int64_t id = 0;
    std::string username;
    std::string fullName;
    std::string email;
    std::int64_t tokens = 0;
    std::optional<std::int64_t> score;  // best score; absent until the first submission
};

// Where a player stands on the board; all 0 (and no score) for a player without a score.
struct Standing {
    std::int64_t rank = 0;   // 1 + number of players with a strictly better score
    std::int64_t index = 0;  // 0-based place in board order (score desc, first to reach it first)
    std::optional<std::int64_t> score;
};

struct BoardRow {
    std::int64_t playerId = 0;
    std::string username;
    std::string fullName;
    std::string email;
    std::int64_t score = 0;
    std::int64_t position = 0;
};

struct BoardPage {
    std::vector<BoardRow> rows;
    std::vector<BoardRow> top;
    std::int64_t total = 0;  // players with a score
};

struct Season {
    std::int64_t end = 0;  // seconds since 1970 UTC; 0 = no season
    std::int64_t prize = 0;
    std::int64_t tokensPerGame = 0;
};

struct StoredToken {
    std::int64_t playerId = 0;
    TokenKind kind = TokenKind::Service;
    std::int64_t expiresAt = 0;
};

struct ScoreResult {
    std::int64_t best = 0;
    bool improved = false;
};

struct SeedResult {
    std::int64_t firstId = 0;
    std::int64_t lastId = 0;
    std::int64_t minScore = 0;
    std::int64_t maxScore = 0;
};

class Store {
  public:
    // Opens or creates the file (its folder too) and brings the schema up to date.
    explicit Store(const std::string& path);
    ~Store();

    std::int64_t createPlayer(const NewPlayer& player, std::int64_t now);
    std::optional<Player> player(std::int64_t id);
    // The player behind the configured test account, created on first sign-in.
    std::int64_t loginPlayer(const std::string& identifier, std::int64_t startingTokens,
                             std::int64_t now);

    void saveToken(const Digest& hash, TokenKind kind, std::int64_t playerId,
                   std::int64_t expiresAt);
    std::optional<StoredToken> token(const Digest& hash);
    // Removes a single-use token of that kind and gives its record if it was there.
    std::optional<StoredToken> takeToken(const Digest& hash, TokenKind kind);
    std::int64_t purgeExpiredTokens(std::int64_t now);

    Standing standing(std::int64_t playerId);
    BoardPage board(std::int64_t page, std::int64_t perPage, std::int64_t topCount);

    // False when the player already used the free play of that day (days since 1970 UTC).
    bool freePlayAvailable(std::int64_t playerId, std::int64_t day);
    bool useFreePlay(std::int64_t playerId, std::int64_t day);
    // Takes the price from the balance; the balance after, or nothing when it is too short.
    std::optional<std::int64_t> spendTokens(std::int64_t playerId, std::int64_t price);
    // Keeps the best score; an equal score keeps the earlier one's place among ties.
    ScoreResult submitScore(std::int64_t playerId, std::int64_t score);

    Season season();
    void setSeason(const Season& season);

    SeedResult seed(std::int64_t count, std::uint64_t rngSeed, std::int64_t tokens,
                    std::int64_t maxScore, std::int64_t now);

    // SQLite's query-plan lines of what a board or standing request asks the file, so tests can
    // check that no request scans the players table.
    std::vector<std::string> boardQueryPlans();

  private:
    class ReaderLease;
    template <class F>
    auto read(F&& body);
    template <class F>
    auto write(F&& body);

    // In a write transaction: reloads the rank index unless it matches the file's version.
    void syncRank(Db& db);
    // Outside any transaction: the same, for readers that found the index behind the file.
    void refreshRank();
    // True when the index has caught up with `version`, a reader's board_version; the caller
    // holds rankMutex_ shared.
    bool rankCurrent(std::int64_t version) const { return rankVersion_ >= version; }

    std::string path_;
    std::mutex writeMutex_;
    std::unique_ptr<Db> writer_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<Db>> readers_;

    std::shared_mutex rankMutex_;
    RankIndex rank_;
    std::int64_t rankVersion_ = -1;  // the file's board_version that rank_ reflects; -1: unloaded
};

}  // namespace PelkoServer
