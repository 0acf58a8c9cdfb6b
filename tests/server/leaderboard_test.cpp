// Leaderboard pages: shape, rank order and ties, the page-1 repeat, paging to the end.
#include <gtest/gtest.h>

#include "test_support.h"

using namespace PelkoServerTest;

namespace {

// Starts a server of its own and fills its board through the public score route. Player i is named
// "p" plus i and has scores[i], so an index into players matches the index into the score list.
// The submission order matters as well, because it decides the order among equal scores.
struct Board {
    TestServer server;
    std::vector<TestServer::Signed> players;

    // One player per score, submitted in this order.
    explicit Board(const std::vector<int>& scores) {
        for (std::size_t i = 0; i < scores.size(); ++i) {
            auto p =
                server.newPlayer("p" + std::to_string(i), 10, "p" + std::to_string(i) + "@x.test");
            // The token goes out twice, as a form field and as the request header, and the two
            // must match for the score to be taken.
            auto res = server.postForm(
                "/oauth/games/score", {{"score", std::to_string(scores[i])}, {"token", p.header()}},
                p.header());
            EXPECT_EQ(res->status, 200);
            players.push_back(p);
        }
    }

    // The viewer matters: it decides current_rank, current_score and which row shows an email. An
    // empty query leaves a bare "?", which asks for the server's defaults.
    Json page(const TestServer::Signed& viewer, const std::string& query) {
        auto res = server.get("/oauth/games/highscore?" + query, viewer.header());
        EXPECT_EQ(res->status, 200) << res->body;
        return body(res);
    }
};

std::vector<std::string> names(const Json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["username"]);
    return out;
}

std::vector<int> positions(const Json& rows) {
    std::vector<int> out;
    for (const auto& r : rows) out.push_back(r["position"]);
    return out;
}

}  // namespace

TEST(Leaderboard, AnswerShape) {
    Board b({50, 40, 30, 20, 10});
    // The second player looks at the board, so current_rank 2 and current_score 40 cannot be
    // confused with the values of the first row.
    Json j = b.page(b.players[1], "page=1&per_page=20");
    EXPECT_EQ(keys(j), (std::vector<std::string>{"data", "pagination"}));
    EXPECT_EQ(keys(j["data"]), (std::vector<std::string>{"current_rank", "current_score",
                                                         "highscores", "top_highscores"}));
    EXPECT_EQ(
        keys(j["pagination"]),
        (std::vector<std::string>{"count", "current_page", "has_more_pages", "per_page", "total"}));
    ASSERT_FALSE(j["data"]["highscores"].empty());
    EXPECT_EQ(keys(j["data"]["highscores"][0]),
              (std::vector<std::string>{"email", "full_name", "position", "score", "username"}));
    EXPECT_EQ(j["data"]["current_score"], 40);
    EXPECT_EQ(j["data"]["current_rank"], 2);
    const Json& row = j["data"]["highscores"][0];
    EXPECT_EQ(row["score"], 50);
    EXPECT_EQ(row["username"], "p0");
    EXPECT_EQ(row["full_name"], "p0 Full");
    EXPECT_EQ(row["position"], 1);
}

TEST(Leaderboard, EmailOnlyOnTheViewersOwnRow) {
    Board b({50, 40});
    Json rows = b.page(b.players[1], "page=1&per_page=20")["data"]["highscores"];
    EXPECT_EQ(rows[0]["email"], "");
    EXPECT_EQ(rows[1]["email"], "p1@x.test");
}

TEST(Leaderboard, PageOneRepeatsTheTopThree) {
    std::vector<int> scores;
    // The scores fall from 1000 to 560 in steps of 10 without ties, so player i stands at position
    // i + 1.
    for (int i = 0; i < 45; ++i) scores.push_back(1000 - i * 10);
    Board b(scores);
    Json p1 = b.page(b.players[0], "page=1&per_page=20");
    const Json& hs = p1["data"]["highscores"];
    const Json& top = p1["data"]["top_highscores"];
    ASSERT_EQ(hs.size(), 20u);
    ASSERT_EQ(top.size(), 3u);
    // Whole rows are compared, so the repeated block must agree in each field, including the
    // viewer's own email on p0's row.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hs[i], top[i]);
    EXPECT_EQ(names(top), (std::vector<std::string>{"p0", "p1", "p2"}));

    // Later pages carry the same block but start where page 1 stopped.
    Json p2 = b.page(b.players[0], "page=2&per_page=20");
    EXPECT_EQ(p2["data"]["top_highscores"], top);
    // Page 2 skips (2 - 1) * 20 = 20 rows, so it starts with p20 at position 21. The three
    // repeated rows do not shift the paging.
    EXPECT_EQ(p2["data"]["highscores"][0]["username"], "p20");
    EXPECT_EQ(p2["data"]["highscores"][0]["position"], 21);
}

TEST(Leaderboard, PagingToTheEnd) {
    std::vector<int> scores;
    // 45 rows in pages of 20 make 20, 20 and 5, so page 3 is the last one.
    for (int i = 0; i < 45; ++i) scores.push_back(5000 - i);
    Board b(scores);
    auto& v = b.players[0];
    Json p1 = b.page(v, "page=1&per_page=20");
    EXPECT_EQ(p1["pagination"]["total"], 45);
    EXPECT_EQ(p1["pagination"]["per_page"], 20);
    EXPECT_EQ(p1["pagination"]["current_page"], 1);
    EXPECT_EQ(p1["pagination"]["count"], 20);
    EXPECT_EQ(p1["pagination"]["has_more_pages"], true);
    EXPECT_EQ(b.page(v, "page=2&per_page=20")["pagination"]["has_more_pages"], true);
    Json p3 = b.page(v, "page=3&per_page=20");
    EXPECT_EQ(p3["pagination"]["count"], 5);
    EXPECT_EQ(p3["pagination"]["has_more_pages"], false);
    EXPECT_EQ(p3["data"]["highscores"].back()["position"], 45);
    // A page past the end is an empty answer with status 200, not an error, and it still carries
    // the top three.
    Json past = b.page(v, "page=4&per_page=20");
    EXPECT_EQ(past["pagination"]["count"], 0);
    EXPECT_EQ(past["pagination"]["has_more_pages"], false);
    EXPECT_TRUE(past["data"]["highscores"].empty());
    EXPECT_EQ(past["data"]["top_highscores"].size(), 3u);
}

TEST(Leaderboard, LastPageExactlyFull) {
    std::vector<int> scores(40, 0);
    for (int i = 0; i < 40; ++i) scores[i] = 100 + i;
    Board b(scores);
    EXPECT_EQ(b.page(b.players[0], "page=1&per_page=20")["pagination"]["has_more_pages"], true);
    // Page 2 is full, but 2 * 20 = 40 is the whole board. Judging by a full page alone would
    // promise a third page that has no rows.
    EXPECT_EQ(b.page(b.players[0], "page=2&per_page=20")["pagination"]["has_more_pages"], false);
}

TEST(Leaderboard, TiesSharePositionAndKeepWhoReachedItFirst) {
    // p0..p5 submit in order; p1, p2, p4 tie on 70, p3 and p5 on 50.
    Board b({90, 70, 70, 50, 70, 50});
    Json rows = b.page(b.players[0], "page=1&per_page=20")["data"]["highscores"];
    EXPECT_EQ(names(rows), (std::vector<std::string>{"p0", "p1", "p2", "p4", "p3", "p5"}));
    // A position is one more than the number of players with a higher score. Three players share
    // 2, so the next score has four players above it and gets 5, not 3.
    EXPECT_EQ(positions(rows), (std::vector<int>{1, 2, 2, 2, 5, 5}));
    EXPECT_EQ(b.page(b.players[4], "page=1")["data"]["current_rank"], 2);
    EXPECT_EQ(b.page(b.players[5], "page=1")["data"]["current_rank"], 5);
}

TEST(Leaderboard, TiedPositionCarriesAcrossPages) {
    // The whole board has positions 1, 2, 2, 2, 2, 6. Page 2 starts at the third row, so numbering
    // from the page's offset would give 3; the tie has to be counted from the whole board.
    Board b({90, 70, 70, 70, 70, 10});
    Json p2 = b.page(b.players[0], "page=2&per_page=2")["data"]["highscores"];
    EXPECT_EQ(names(p2), (std::vector<std::string>{"p2", "p3"}));
    EXPECT_EQ(positions(p2), (std::vector<int>{2, 2}));
    Json p3 = b.page(b.players[0], "page=3&per_page=2")["data"]["highscores"];
    EXPECT_EQ(positions(p3), (std::vector<int>{2, 6}));
}

TEST(Leaderboard, ReachingATieLaterDoesNotOvertake) {
    Board b({70, 60});
    auto& late = b.players[1];
    // p1 rises from 60 to 70 after p0 already had 70. Both now share position 1, but p0 stays
    // listed first.
    b.server.postForm("/oauth/games/score", {{"score", "70"}, {"token", late.header()}},
                      late.header());
    Json rows = b.page(late, "page=1")["data"]["highscores"];
    EXPECT_EQ(names(rows), (std::vector<std::string>{"p0", "p1"}));
    EXPECT_EQ(positions(rows), (std::vector<int>{1, 1}));
    // Submitting the same score again keeps the place it had.
    auto& first = b.players[0];
    // If an equal score renewed the time it was reached, p0 would now drop behind p1.
    b.server.postForm("/oauth/games/score", {{"score", "70"}, {"token", first.header()}},
                      first.header());
    EXPECT_EQ(names(b.page(late, "page=1")["data"]["highscores"]),
              (std::vector<std::string>{"p0", "p1"}));
}

TEST(Leaderboard, PerPageCappedAtHundred) {
    std::vector<int> scores(120, 0);
    for (int i = 0; i < 120; ++i) scores[i] = i;
    Board b(scores);
    // The request for 1000 is cut to 100 instead of being refused. 20 of the 120 players are left
    // over, so there are more pages.
    Json j = b.page(b.players[0], "page=1&per_page=1000");
    EXPECT_EQ(j["pagination"]["per_page"], 100);
    EXPECT_EQ(j["data"]["highscores"].size(), 100u);
    EXPECT_EQ(j["pagination"]["has_more_pages"], true);
}

TEST(Leaderboard, DefaultsAndPlayersWithoutScore) {
    Board b({30, 20});
    auto outsider = b.server.newPlayer("none");
    Json j = b.page(outsider, "");
    EXPECT_EQ(j["pagination"]["current_page"], 1);
    EXPECT_EQ(j["pagination"]["per_page"], 20);
    EXPECT_EQ(j["pagination"]["total"], 2);
    // Rank 0 means not on the board. The score alone cannot tell that, because 0 is also a score a
    // player can submit.
    EXPECT_EQ(j["data"]["current_rank"], 0);
    EXPECT_EQ(j["data"]["current_score"], 0);
    // The top block shrinks with the board: two players with a score give two rows, and the
    // outsider is not counted.
    EXPECT_EQ(j["data"]["top_highscores"].size(), 2u);
    EXPECT_EQ(j["data"]["highscores"].size(), 2u);
}

TEST(Leaderboard, EmptyBoard) {
    TestServer server;
    auto p = server.newPlayer("solo");
    Json j = body(server.get("/oauth/games/highscore?page=1&per_page=20", p.header()));
    EXPECT_TRUE(j["data"]["highscores"].empty());
    EXPECT_TRUE(j["data"]["top_highscores"].empty());
    EXPECT_EQ(j["pagination"]["total"], 0);
    EXPECT_EQ(j["pagination"]["has_more_pages"], false);
}

// The client asks for the page that the profile names and finds its own row there.
TEST(Leaderboard, ProfilePageHoldsThePlayersRow) {
    TestServer server;
    server.store().seed(130, 3, 0, 500, server.now());
    auto p = server.newPlayer("me");
    // 250 is halfway up the seeded range of 0 to 500, which puts the player among the others
    // instead of at an end of the board.
    server.postForm("/oauth/games/score", {{"score", "250"}, {"token", p.header()}}, p.header());
    Json profile = body(server.get("/oauth/users/profile", p.header()));
    int page = profile["current_user_page"];
    // per_page has to be 20 here, because the profile counts its page in twenties.
    Json j = body(server.get("/oauth/games/highscore?page=" + std::to_string(page) + "&per_page=20",
                             p.header()));
    // Without this flag the test would pass when the row is missing, since the checks in the loop
    // would simply not run.
    bool found = false;
    for (const auto& row : j["data"]["highscores"]) {
        if (row["username"] == "me") {
            found = true;
            EXPECT_EQ(row["position"], j["data"]["current_rank"]);
            EXPECT_EQ(row["position"], profile["current_rank"]);
        }
    }
    EXPECT_TRUE(found) << "page " << page;
}

TEST(Leaderboard, RowsAreInRankOrder) {
    TestServer server;
    // 300 players share at most 101 different scores, so ties are certain.
    server.store().seed(300, 11, 0, 100, server.now());  // many ties
    auto p = server.newPlayer("viewer");
    // Starts above the seeded scores, so the first row takes the untied branch below and must have
    // position 1. These three variables live outside the page loop so that ties crossing a page
    // border are checked as well.
    int lastScore = INT32_MAX;
    int lastPosition = 0;
    int index = 0;
    // Three pages hold the 300 rows. The fourth must add nothing, which the final count confirms.
    for (int page = 1; page <= 4; ++page) {
        Json j = body(server.get(
            "/oauth/games/highscore?page=" + std::to_string(page) + "&per_page=100", p.header()));
        for (const auto& row : j["data"]["highscores"]) {
            int score = row["score"];
            int position = row["position"];
            ++index;
            ASSERT_LE(score, lastScore);
            // A tied row repeats the position before it, and a new score takes its running row
            // number. For positions 1, 2, 2, 4 the fourth row has index 4, which skips 3.
            if (score == lastScore) {
                ASSERT_EQ(position, lastPosition);
            } else {
                ASSERT_EQ(position, index);
            }
            lastScore = score;
            lastPosition = position;
        }
    }
    EXPECT_EQ(index, 300);
}
