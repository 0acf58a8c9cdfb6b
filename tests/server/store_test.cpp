// The SQLite store: data that outlives a restart, the board's index use, refused files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <random>

#include "test_support.h"

using namespace PelkoServerTest;
using namespace PelkoServer;

// Each value checked after the restart was set by the first server: the season by the store, the
// score, the paid game and the free play over HTTP. The balance is 9 less the season's 2 tokens
// per game, so 7.
TEST(Store, DataSurvivesARestart) {
    TempDir dir;
    std::string db = dir.file("keep.db");
    std::string token;
    std::int64_t id;
    {
        TestServerOptions options;
        options.dbPath = db;
        TestServer server(options);
        // The season ends an hour after the start time. The second server's clock begins at that
        // same start time, so both the season and the token are still valid there.
        server.store().setSeason({kStartTime + 3600, 77, 2});
        auto p = server.newPlayer("keeper", 9);
        id = p.id;
        token = p.token;
        ASSERT_EQ(server
                      .postForm("/oauth/games/score", {{"score", "4321"}, {"token", p.header()}},
                                p.header())
                      ->status,
                  200);
        ASSERT_EQ(server.postForm("/oauth/games/start", {}, p.header())->status, 200);
        ASSERT_EQ(server.get("/oauth/games/freeplay?game_id=1", p.header())->status, 200);
    }
    // The first server is gone by now, because its block has ended. What this one knows can only
    // come from the file.
    TestServerOptions options;
    options.dbPath = db;
    TestServer server(options);
    std::string header = "Bearer " + token;
    Json profile = body(server.get("/oauth/users/profile", header));
    EXPECT_EQ(profile["id"], id);
    EXPECT_EQ(profile["current_score"], 4321);
    EXPECT_EQ(profile["tokens"], 7);
    EXPECT_EQ(body(server.get("/oauth/games/canfreeplay?game_id=1", header))["canPlay"], false);
    Json season = body(server.get("/oauth/games", header));
    EXPECT_EQ(season["prize"], 77);
    EXPECT_EQ(season["tokens_per_game"], 2);
    Json board = body(server.get("/oauth/games/highscore?page=1&per_page=20", header));
    EXPECT_EQ(board["pagination"]["total"], 1);
}

// Ranks and offsets come from the rank index; what a request asks the file is found by key.
TEST(Store, BoardRequestsDoNotScanTheTable) {
    TempDir dir;
    Store store(dir.file("plan.db"));
    store.seed(2000, 1, 0, 100000, kStartTime);
    // These are SQLite's own query plans. A line that starts with SEARCH looks rows up by key or
    // index, while SCAN walks the table. The count is fixed at three, so adding or dropping a
    // query makes this test speak up.
    auto plans = store.boardQueryPlans();
    ASSERT_EQ(plans.size(), 3u);
    for (const auto& line : plans) {
        EXPECT_EQ(line.rfind("SEARCH ", 0), 0u) << line;
        EXPECT_NE(line.find("PRIMARY KEY"), std::string::npos) << line;
    }
}

// Compares the board with a model that is too plain to be wrong in the same way: a map of best
// scores, with each rank found by counting the higher ones.
TEST(Store, BoardMatchesAPlainSortAfterManyChanges) {
    TempDir dir;
    Store store(dir.file("order.db"));
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 60; ++i)
        ids.push_back(store.createPlayer({"p" + std::to_string(i), "", "", 0}, kStartTime));
    // The fixed seed makes a failure repeatable. Scores run only from 0 to 49 for 60 players, so
    // ties are frequent, and ties are where ranks and places differ.
    std::mt19937 rng(5);
    std::map<std::int64_t, std::int64_t> best;
    for (int round = 0; round < 600; ++round) {
        std::int64_t id = ids[rng() % ids.size()];
        std::int64_t score = rng() % 50;
        store.submitScore(id, score);
        // The -1 lies below each possible score, so a first score of 0 still counts. A lower score
        // later on must not replace the best.
        best[id] = std::max(best.count(id) ? best[id] : -1, score);
    }
    // One page of 100 holds all 60 players, so the rows can be compared with the whole map.
    // Players without a score are on neither side.
    BoardPage all = store.board(1, 100, 3);
    ASSERT_EQ(all.total, static_cast<std::int64_t>(best.size()));
    ASSERT_EQ(all.rows.size(), best.size());
    for (std::size_t i = 0; i < all.rows.size(); ++i) {
        const auto& row = all.rows[i];
        EXPECT_EQ(row.score, best[row.playerId]);
        std::int64_t better = 0;
        // Equal scores share a rank and the next one skips: 49, 49, 48 have positions 1, 1 and 3.
        for (const auto& [id, s] : best) better += s > row.score;
        EXPECT_EQ(row.position, better + 1);
        if (i > 0) {
            EXPECT_LE(row.score, all.rows[i - 1].score);
        }
        Standing st = store.standing(row.playerId);
        EXPECT_EQ(st.rank, row.position);
        // The index is the zero-based place in the list and differs even between ties: the same
        // three scores have indexes 0, 1 and 2.
        EXPECT_EQ(st.index, static_cast<std::int64_t>(i));
    }
}

// Another process (pelko-server seed, say) writing the same file while a server runs.
TEST(Store, SeesScoresWrittenByAnotherConnection) {
    TempDir dir;
    std::string path = dir.file("shared.db");
    Store serving(path);
    // This read must come before the other connection writes. It gives the store an empty board to
    // remember, so a remembered copy that is not renewed would show up below.
    EXPECT_EQ(serving.board(1, 20, 3).total, 0);
    {
        Store other(path);
        other.seed(30, 9, 0, 100, kStartTime);
        std::int64_t id = other.createPlayer({"late", "", "", 0}, kStartTime);
        other.submitScore(id, 1000);
    }
    BoardPage page = serving.board(1, 20, 3);
    EXPECT_EQ(page.total, 31);
    EXPECT_EQ(page.rows[0].username, "late");
    // After taking in the foreign rows, the store's own writes must land on top of them: 31
    // becomes 32, and 2000 beats the 1000 of the other connection.
    std::int64_t mine = serving.createPlayer({"mine", "", "", 0}, kStartTime);
    serving.submitScore(mine, 2000);
    EXPECT_EQ(serving.board(1, 20, 3).total, 32);
    EXPECT_EQ(serving.standing(mine).rank, 1);
}

TEST(Store, TokensAreStoredOnlyAsDigests) {
    TempDir dir;
    std::string path = dir.file("tokens.db");
    std::string token;
    {
        TestServerOptions options;
        options.dbPath = path;
        TestServer server(options);
        token = server.newPlayer("secret").token;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // SQLite may still keep recent rows in the write-ahead log, so both files are searched. If
    // there is no log, the stream reads nothing and adds nothing.
    std::ifstream wal(path + "-wal", std::ios::binary);
    bytes += std::string((std::istreambuf_iterator<char>(wal)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(token), std::string::npos);
    // The digest is taken over the token's text and looked for as raw bytes. Finding it shows that
    // the row really is in these bytes, so the missing plain token means something.
    Digest d = sha256(token);
    EXPECT_NE(bytes.find(std::string(reinterpret_cast<const char*>(d.data()), d.size())),
              std::string::npos);
}

// E-mails and token hashes: the file and its journal files are the owner's only, and so are
// the folders made for them; a file left readable by an older run is closed up.
TEST(Store, FilesAndNewFoldersAreOwnerOnly) {
    TempDir dir;
    std::string fresh = dir.file("a/b/server.db");
    std::string older = dir.file("older.db");
    std::ofstream(older).close();
    ::chmod(older.c_str(), 0644);
    for (const std::string& path : {fresh, older}) {
        Store store(path);
        // The write makes SQLite create its journal files. They are checked while the store is
        // open, because SQLite normally removes them when the last connection closes.
        store.createPlayer({"p", "P", "p@example.org", 1}, 0);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            struct stat st {};
            ASSERT_EQ(::stat((path + suffix).c_str(), &st), 0) << path << suffix;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << path << suffix;
        }
    }
    for (const char* folder : {"a", "a/b"}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.file(folder).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
}

TEST(Store, RefusesAFileThatIsNoDatabase) {
    TempDir dir;
    std::string path = dir.file("junk.db");
    std::ofstream(path) << std::string(4096, 'x');
    // SQLite opens a file without looking inside, so the error appears only once something is
    // read. The constructor has to get that far instead of leaving it to the first request.
    EXPECT_THROW(Store store(path), SqlError);
}

TEST(Store, RefusesANewerSchema) {
    TempDir dir;
    std::string path = dir.file("newer.db");
    {
        // Opened as a bare Db, without the Store's own checks, to plant a version number in the
        // file. SQLite keeps user_version for the application and gives it no meaning.
        Db db(path, true);
        db.exec("PRAGMA user_version = 99");
    }
    try {
        Store store(path);
        FAIL() << "opened";
    } catch (const SqlError& e) {
        // The text is checked as well, since another SqlError, such as a failed open, would
        // otherwise pass for the version check.
        EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos);
    }
}

// Equal arguments in two separate files must give the same top score, and the first and last rows
// of the board must match the extremes that seed reports.
TEST(Store, SeedIsDeterministicAndRanked) {
    TempDir dir;
    Store a(dir.file("a.db"));
    Store b(dir.file("b.db"));
    auto ra = a.seed(100, 42, 5, 1000, kStartTime);
    auto rb = b.seed(100, 42, 5, 1000, kStartTime);
    EXPECT_EQ(ra.firstId, 1);
    EXPECT_EQ(ra.lastId, 100);
    EXPECT_EQ(ra.maxScore, rb.maxScore);
    BoardPage page = a.board(1, 100, 3);
    EXPECT_EQ(page.total, 100);
    EXPECT_EQ(page.rows.size(), 100u);
    EXPECT_EQ(page.rows[0].score, ra.maxScore);
    EXPECT_EQ(page.rows[99].score, ra.minScore);
    // A second seed adds to what is there: ids go on at 101 and the total becomes 110. That total
    // counts all players even though the page asked for holds one row.
    auto more = a.seed(10, 1, 5, 1000, kStartTime);
    EXPECT_EQ(more.firstId, 101);
    EXPECT_EQ(a.board(1, 1, 3).total, 110);
}
