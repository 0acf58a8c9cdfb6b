// Profile, season information, free plays, paid starts and score submission.
#include <gtest/gtest.h>

#include "test_support.h"

using namespace PelkoServerTest;

TEST(Profile, FieldsOfANewPlayer) {
    TestServer server;
    auto p = server.newPlayer("ivy", 12);
    auto res = server.get("/oauth/users/profile", p.header());
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    Json j = body(res);
    // The full key list is compared, so an added field fails this test as surely as a missing one.
    EXPECT_EQ(keys(j), (std::vector<std::string>{"current_rank", "current_score",
                                                 "current_user_page", "id", "tokens", "username"}));
    EXPECT_EQ(j["id"], p.id);
    EXPECT_EQ(j["tokens"], 12);
    EXPECT_EQ(j["current_score"], 0);
    EXPECT_EQ(j["current_user_page"], 1);  // not on the board yet: the board's first page
    EXPECT_EQ(j["current_rank"], 0);
}

TEST(Profile, PageOfTwentyThatHoldsThePlayer) {
    TestServer server;
    server.store().seed(45, 7, 0, 1000, server.now());  // scores 0..1000
    auto p = server.newPlayer("jo");
    // 2000 lies above the seeded maximum of 1000, so the player is first whatever scores the
    // seeding drew.
    ASSERT_EQ(
        server
            .postForm("/oauth/games/score", {{"score", "2000"}, {"token", p.header()}}, p.header())
            ->status,
        200);
    Json j = body(server.get("/oauth/users/profile", p.header()));
    EXPECT_EQ(j["current_score"], 2000);
    EXPECT_EQ(j["current_rank"], 1);
    EXPECT_EQ(j["current_user_page"], 1);

    auto low = server.newPlayer("kai");
    server.postForm("/oauth/games/score", {{"score", "0"}, {"token", low.header()}}, low.header());
    // 47 players with a score; "kai" reached 0 last, so stands 47th: page 3 of 20.
    Json k = body(server.get("/oauth/users/profile", low.header()));
    // In whole numbers (47 - 1) / 20 + 1 = 3. A score of 0 still puts a player on the board,
    // unlike having no score at all.
    EXPECT_EQ(k["current_user_page"], 3);
    EXPECT_EQ(k["current_score"], 0);
}

TEST(Season, GameInformation) {
    TestServer server;
    auto p = server.newPlayer("lu");
    // Without a season the answer still has its three keys, and season_end 0 marks that none is
    // set.
    Json none = body(server.get("/oauth/games", p.header()));
    EXPECT_EQ(keys(none), (std::vector<std::string>{"prize", "season_end", "tokens_per_game"}));
    EXPECT_EQ(none["season_end"], 0);

    // The values are the end time, the prize and the price in tokens. The change is made while the
    // server runs and has to show in the next answer.
    server.store().setSeason({server.now() + 3600, 250, 4});
    Json j = body(server.get("/oauth/games", p.header()));
    EXPECT_EQ(j["season_end"], server.now() + 3600);
    EXPECT_EQ(j["prize"], 250);
    EXPECT_EQ(j["tokens_per_game"], 4);
}

TEST(FreePlay, OnePerDay) {
    TestServer server;
    server.openSeason();
    auto p = server.newPlayer("max");
    // Asking does not use up the play: can() comes first and use() must still succeed after it.
    auto can = [&] {
        return body(server.get("/oauth/games/canfreeplay?game_id=1", p.header()))["canPlay"];
    };
    auto use = [&] { return server.get("/oauth/games/freeplay?game_id=1", p.header())->status; };

    EXPECT_EQ(can(), true);
    EXPECT_EQ(use(), 200);
    EXPECT_EQ(can(), false);
    EXPECT_EQ(use(), 403);

    // 86400 seconds reach the next UTC day whatever hour the clock started at.
    server.advance(86400);  // the next UTC day
    EXPECT_EQ(can(), true);
    EXPECT_EQ(use(), 200);
    // Free plays cost no tokens.
    EXPECT_EQ(body(server.get("/oauth/users/profile", p.header()))["tokens"], 10);
}

TEST(FreePlay, DayTurnsAtUtcMidnight) {
    TestServer server;
    // Whole-number division drops the time of day and the + 1 moves on to the next midnight. With
    // 100000 it is 100000 / 86400 = 1, then 2 * 86400 = 172800.
    std::int64_t midnight = (kStartTime / 86400 + 1) * 86400;
    server.setNow(midnight - 1);
    server.openSeason();
    auto p = server.newPlayer("ned");
    EXPECT_EQ(server.get("/oauth/games/freeplay?game_id=1", p.header())->status, 200);
    // One second after the first play a second one is allowed, so the limit follows the calendar
    // day and not a span of 24 hours.
    server.setNow(midnight);
    EXPECT_EQ(server.get("/oauth/games/freeplay?game_id=1", p.header())->status, 200);
}

TEST(FreePlay, NeedsAnActiveSeasonAndOurGame) {
    TestServer server;
    auto p = server.newPlayer("oz");
    // Without a season the question is answered with false and status 409 is kept for the attempt
    // to play.
    EXPECT_EQ(body(server.get("/oauth/games/canfreeplay?game_id=1", p.header()))["canPlay"], false);
    EXPECT_EQ(server.get("/oauth/games/freeplay?game_id=1", p.header())->status, 409);
    server.openSeason();
    // A well-formed id of another game is 404, while a missing or non-numeric id is 400.
    EXPECT_EQ(server.get("/oauth/games/canfreeplay?game_id=2", p.header())->status, 404);
    EXPECT_EQ(server.get("/oauth/games/canfreeplay", p.header())->status, 400);
    EXPECT_EQ(server.get("/oauth/games/freeplay?game_id=x", p.header())->status, 400);
    // The refused attempts above must not have used up the day's play.
    EXPECT_EQ(server.get("/oauth/games/freeplay?game_id=1", p.header())->status, 200);
}

TEST(PaidStart, TakesThePriceUntilTheBalanceIsShort) {
    TestServer server;
    // A start costs 4 tokens, so a balance of 10 goes to 6 and then to 2. The third start is
    // refused because 2 is less than 4, and the 2 tokens stay.
    server.openSeason(100, 4);
    auto p = server.newPlayer("pia", 10);
    auto start = [&] { return server.postForm("/oauth/games/start", {}, p.header()); };

    auto first = start();
    ASSERT_EQ(first->status, 200);
    EXPECT_EQ(body(first)["tokens"], 6);
    EXPECT_EQ(start()->status, 200);
    auto refused = start();
    EXPECT_EQ(refused->status, 402);
    Json j = body(refused);
    EXPECT_TRUE(j["error"].is_string());
    // The refusal also reports the balance, so a client can show it without asking for the
    // profile.
    EXPECT_EQ(j["tokens"], 2);
    EXPECT_EQ(body(server.get("/oauth/users/profile", p.header()))["tokens"], 2);
}

TEST(PaidStart, ExactBalanceAndFreeSeason) {
    TestServer server;
    server.openSeason(100, 5);
    auto p = server.newPlayer("quin", 5);
    // A balance equal to the price is enough: 5 - 5 = 0.
    EXPECT_EQ(body(server.postForm("/oauth/games/start", {}, p.header()))["tokens"], 0);
    EXPECT_EQ(server.postForm("/oauth/games/start", {}, p.header())->status, 402);
    // With a price of 0 even an empty balance can start a game.
    server.openSeason(100, 0);
    EXPECT_EQ(server.postForm("/oauth/games/start", {}, p.header())->status, 200);
}

TEST(PaidStart, NeedsAnActiveSeason) {
    TestServer server;
    auto p = server.newPlayer("ray", 10);
    EXPECT_EQ(server.postForm("/oauth/games/start", {}, p.header())->status, 409);
    // A season whose end has passed counts the same as none. The profile check below shows that
    // neither refused start took tokens.
    server.store().setSeason({server.now() - 1, 100, 1});  // ended
    EXPECT_EQ(server.postForm("/oauth/games/start", {}, p.header())->status, 409);
    EXPECT_EQ(body(server.get("/oauth/users/profile", p.header()))["tokens"], 10);
}

TEST(Score, KeepsTheBest) {
    TestServer server;
    auto p = server.newPlayer("sal");
    auto submit = [&](const std::string& score) {
        return server.postForm("/oauth/games/score", {{"score", score}, {"token", p.header()}},
                               p.header());
    };
    auto first = submit("1000");
    ASSERT_EQ(first->status, 200);
    EXPECT_EQ(body(first)["current_score"], 1000);
    EXPECT_EQ(body(first)["new_best"], true);
    // A lower score is accepted with status 200 and leaves the best as it was; new_best is what
    // tells the two outcomes apart.
    auto lower = submit("800");
    EXPECT_EQ(lower->status, 200);
    EXPECT_EQ(body(lower)["new_best"], false);
    EXPECT_EQ(body(server.get("/oauth/users/profile", p.header()))["current_score"], 1000);
    submit("1500");
    EXPECT_EQ(body(server.get("/oauth/users/profile", p.header()))["current_score"], 1500);
    // The largest 32-bit signed value is still accepted; one more is refused further down.
    EXPECT_EQ(submit("2147483647")->status, 200);
}

TEST(Score, FormTokenMustMatchTheHeader) {
    TestServer server;
    auto p = server.newPlayer("tam");
    auto q = server.newPlayer("uma");
    auto post = [&](const Fields& f) {
        return server.postForm("/oauth/games/score", f, p.header())->status;
    };
    // This token is valid in itself but belongs to the other player. A token that differs from the
    // header gives 401, while a field left out altogether gives 400.
    EXPECT_EQ(post({{"score", "10"}, {"token", q.header()}}), 401);
    EXPECT_EQ(post({{"score", "10"}, {"token", ""}}), 401);
    EXPECT_EQ(post({{"score", "10"}, {"token", p.token}}), 401);  // without "Bearer "
    EXPECT_EQ(post({{"score", "10"}}), 400);
    EXPECT_EQ(post({{"token", p.header()}}), 400);
    // Shows that the refused posts stored nothing, before the matching one succeeds.
    EXPECT_EQ(body(server.get("/oauth/users/profile", p.header()))["current_score"], 0);
    EXPECT_EQ(post({{"score", "10"}, {"token", p.header()}}), 200);
}

TEST(Score, RefusesValuesOutsideThirtyTwoBits) {
    TestServer server;
    auto p = server.newPlayer("vic");
    // Only plain digits up to 2147483647 count. A lenient parser such as strtol would skip the
    // leading blank, take the plus sign and stop quietly at the dot in "12.5", so the whole text
    // has to be checked.
    for (std::string bad :
         {"-1", "2147483648", "1e3", "12.5", " 12", "12 ", "+5", "0x10", "", "abc"}) {
        auto res = server.postForm("/oauth/games/score", {{"score", bad}, {"token", p.header()}},
                                   p.header());
        EXPECT_EQ(res->status, 400) << "score \"" << bad << "\"";
    }
}
