// Profile, season, free plays, paid starts, scores and the leaderboard; all need a service token.
#include <algorithm>

#include "server/routes_common.h"

namespace PelkoServer {
namespace {

using Json = nlohmann::ordered_json;
using Req = const httplib::Request&;
using Res = httplib::Response&;

// Points into req.params, so it lives no longer than the request. Null means the parameter is
// absent, which is not the same as present but empty.
const std::string* queryValue(Req req, const char* name) {
    auto it = req.params.find(name);
    return it == req.params.end() ? nullptr : &it->second;
}

// The end itself is already outside the season: with end 1000, now 999 is active and now 1000 is
// not.
bool seasonActive(const Season& season, std::int64_t now) {
    return season.end > now;
}

void profile(Service& service, Req req, Res res) {
    auto id = signedInPlayer(req, res, service);
    if (!id) return;
    auto player = service.store.player(*id);
    // The lookup is separate from the token check, so the row can still be missing; that gets the
    // same 401 as a bad token.
    if (!player) return refuse(res, "invalid token");
    // At 20 rows a page, index 19 gives 19 / 20 + 1 = page 1 and index 20 gives page 2. The number
    // fits highscores only at its default per_page, which is the same constant.
    Standing standing = service.store.standing(*id);
    // A player without a score is not on the board; page 1 is where the board starts.
    std::int64_t page = standing.rank > 0 ? standing.index / kProfilePageSize + 1 : 1;
    sendJson(res, 200,
             Json{{"id", player->id},
                  {"tokens", player->tokens},
                  {"current_user_page", page},
                  {"current_score", player->score.value_or(0)},
                  {"current_rank", standing.rank},
                  {"username", player->username}});
}

// Only looks: nothing is reserved, so freePlay makes the same tests again and can still refuse
// after a true answer here.
void canFreePlay(Service& service, Req req, Res res) {
    auto id = signedInPlayer(req, res, service);
    if (!id || !checkGameId(queryValue(req, "game_id"), res)) return;
    std::int64_t now = service.clock();
    bool can = seasonActive(service.store.season(), now) &&
               service.store.freePlayAvailable(*id, utcDay(now));
    sendJson(res, 200, Json{{"canPlay", can}});
}

void freePlay(Service& service, Req req, Res res) {
    auto id = signedInPlayer(req, res, service);
    if (!id || !checkGameId(queryValue(req, "game_id"), res)) return;
    // One clock reading serves both the season test and the day, so the two cannot fall on
    // different sides of midnight.
    std::int64_t now = service.clock();
    if (!seasonActive(service.store.season(), now)) return sendError(res, 409, "no active season");
    // Tests and marks the day in one step, so of two simultaneous requests by a player one gets
    // 200 and the other 403.
    if (!service.store.useFreePlay(*id, utcDay(now))) {
        return sendError(res, 403, "today's free play is already used");
    }
    sendJson(res, 200, Json{{"canPlay", false}});
}

void gameInfo(Service& service, Req req, Res res) {
    if (!signedInPlayer(req, res, service)) return;
    Season season = service.store.season();
    sendJson(res, 200,
             Json{{"season_end", season.end},
                  {"prize", season.prize},
                  {"tokens_per_game", season.tokensPerGame}});
}

void startGame(Service& service, Req req, Res res) {
    auto id = signedInPlayer(req, res, service);
    // The form is parsed only for its checks: a malformed body is refused, but no field of it is
    // used.
    if (!id || !formOf(req, res)) return;
    Season season = service.store.season();
    if (!seasonActive(season, service.clock())) return sendError(res, 409, "no active season");
    auto balance = service.store.spendTokens(*id, season.tokensPerGame);
    // No balance means nothing was taken. With 2 tokens and a price of 3 the answer is 402 with
    // tokens 2; with 5 tokens it is 200 with tokens 2. The player is read again because
    // spendTokens does not say how much was there.
    if (!balance) {
        auto player = service.store.player(*id);
        return sendJson(res, 402,
                        Json{{"error", "not enough tokens"},
                             {"tokens", player ? player->tokens : 0},
                             {"tokens_per_game", season.tokensPerGame}});
    }
    sendJson(res, 200, Json{{"tokens", *balance}, {"tokens_per_game", season.tokensPerGame}});
}

void submitScore(Service& service, Req req, Res res) {
    auto id = signedInPlayer(req, res, service);
    if (!id) return;
    auto form = formOf(req, res);
    if (!form) return;
    const std::string* scoreText = requiredField(*form, "score", res);
    if (!scoreText) return;
    const std::string* token = requiredField(*form, "token", res);
    if (!token) return;
    auto score = parseInteger(*scoreText, 0, INT32_MAX);
    if (!score) return sendError(res, 400, "score must be a whole number from 0 to 2147483647");
    // signedInPlayer has already accepted the header's token, so the form's copy only has to equal
    // it. Both go through bearerToken first, to be compared in the same form.
    std::string header = headerValue(req, "Authorization");
    if (!constantTimeEqual(bearerToken(*token), bearerToken(header))) {
        return refuse(res, "the form's token does not match the Authorization header");
    }
    ScoreResult result = service.store.submitScore(*id, *score);
    sendJson(res, 200, Json{{"current_score", result.best}, {"new_best", result.improved}});
}

// The email key is present in each row, so rows keep one shape whoever is viewing.
Json rowJson(const BoardRow& row, std::int64_t viewer) {
    // Other players' e-mail addresses are not handed out; a player sees only their own.
    return Json{{"score", row.score},
                {"full_name", row.fullName},
                {"email", row.playerId == viewer ? row.email : ""},
                {"position", row.position},
                {"username", row.username}};
}

void highscores(Service& service, Req req, Res res) {
    auto id = signedInPlayer(req, res, service);
    if (!id) return;
    std::int64_t page = 1;
    std::int64_t perPage = kProfilePageSize;
    if (const std::string* v = queryValue(req, "page")) {
        auto parsed = parseInteger(*v, 1, INT32_MAX);
        if (!parsed) return sendError(res, 400, "page must be a whole number from 1");
        page = *parsed;
    }
    if (const std::string* v = queryValue(req, "per_page")) {
        auto parsed = parseInteger(*v, 1, INT32_MAX);
        if (!parsed) return sendError(res, 400, "per_page must be a whole number from 1");
        // A large value is lowered, not refused: per_page=500 is served as 100, and the answer's
        // per_page reports the size used.
        perPage = std::min(*parsed, kMaxPerPage);
    }
    BoardPage board = service.store.board(page, perPage, kTopRows);
    Standing standing = service.store.standing(*id);

    // Starts as an array because a default Json is null, and an empty board must still give a
    // list.
    Json rows = Json::array();
    for (const auto& row : board.rows) rows.push_back(rowJson(row, *id));
    Json top = Json::array();
    for (const auto& row : board.top) top.push_back(rowJson(row, *id));
    // With 45 scores at 20 a page, page 2 gives 40 < 45, so more pages follow; page 3 gives 60 and
    // is the last. The product is 64-bit, so even the largest page accepted cannot overflow it.
    sendJson(res, 200,
             Json{{"data",
                   {{"current_score", standing.score.value_or(0)},
                    {"current_rank", standing.rank},
                    {"highscores", rows},
                    {"top_highscores", top}}},
                  {"pagination",
                   {{"total", board.total},
                    {"per_page", perPage},
                    {"current_page", page},
                    {"has_more_pages", page * perPage < board.total},
                    {"count", static_cast<std::int64_t>(board.rows.size())}}}});
}

}  // namespace

void installGameRoutes(Router& http, Service& service) {
    // Adapts a handler to the two-argument callback the router takes. The handler pointer is
    // copied into the inner lambda, while service is held by reference.
    auto bind = [&service](void (*handler)(Service&, Req, Res)) {
        return [&service, handler](Req req, Res res) { handler(service, req, res); };
    };
    http.Get("/oauth/users/profile", bind(profile));
    http.Get("/oauth/games/canfreeplay", bind(canFreePlay));
    http.Get("/oauth/games/freeplay", bind(freePlay));
    http.Get("/oauth/games", bind(gameInfo));
    http.Post("/oauth/games/start", bind(startGame));
    http.Post("/oauth/games/score", bind(submitScore));
    http.Get("/oauth/games/highscore", bind(highscores));
}

}  // namespace PelkoServer
