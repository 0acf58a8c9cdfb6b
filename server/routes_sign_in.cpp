// The three sign-in exchanges: companion-app code, test account, app token.
#include "server/routes_common.h"

namespace PelkoServer {
namespace {

using Json = nlohmann::ordered_json;
using Req = const httplib::Request&;
using Res = httplib::Response&;

void codeSignIn(Service& service, Req req, Res res) {
    auto form = formOf(req, res);
    if (!form) return;
    const std::string* code = requiredField(*form, "code", res);
    if (!code) return;
    const std::string* client = requiredField(*form, "client_id", res);
    if (!client) return;
    // An empty optional never equals kClientId, so client_id=abc and client_id=2 get the same 401.
    // The test comes before exchangeCode, so a request from the wrong client never touches the
    // code.
    if (parseInteger(*client, INT32_MIN, INT32_MAX) != kClientId)
        return refuse(res, "unknown client");
    auto token = service.auth.exchangeCode(*code);
    if (!token) return refuse(res, "invalid, used or expired sign-in code");
    sendJson(res, 200,
             Json{{"access_token", *token},
                  {"code", ""},
                  {"token_type", "Bearer"},
                  {"expires_in", service.auth.lifetimes().service}});
}

// Auth is asked for a wait first, then told the outcome of the password check under the same
// identifier and address. A request refused for a missing field or with 429 reports neither
// success nor failure.
void testAccountSignIn(Service& service, Req req, Res res) {
    auto form = formOf(req, res);
    if (!form) return;
    const std::string* identifier = requiredField(*form, "identifier", res);
    if (!identifier) return;
    const std::string* password = requiredField(*form, "password", res);
    if (!password) return;
    // Zero means go on. Any other value is both the reason to refuse and the Retry-After header,
    // so a wait of 30 sends "30" and the password is not looked at.
    if (std::int64_t wait = service.auth.loginWait(*identifier, req.remote_addr)) {
        res.set_header("Retry-After", std::to_string(wait));
        return sendError(res, 429, "too many failed sign-ins; try again later");
    }
    auto token = service.auth.loginTestAccount(*identifier, *password, service.startingTokens);
    if (!token) {
        service.auth.loginFailed(*identifier, req.remote_addr);
        return refuse(res, "wrong identifier or password");
    }
    service.auth.loginSucceeded(*identifier, req.remote_addr);
    sendJson(res, 200, Json{{"token", *token}, {"expires_in", service.auth.lifetimes().app}});
}

// Takes the app token from X-Api-Token, not Authorization, and answers with a service token for
// the same player under the key "code".
void appTokenExchange(Service& service, Req req, Res res) {
    if (!req.has_header("X-Api-Token")) return refuse(res, "missing X-Api-Token");
    auto player = service.auth.check(headerValue(req, "X-Api-Token"), TokenKind::App);
    if (!player) return refuse(res, "invalid app token");
    auto form = formOf(req, res);
    if (!form) return;
    auto game = form->find("game_id");
    // A null pointer stands for an absent field, so checkGameId words that error as it does for
    // the query parameters.
    if (!checkGameId(game == form->end() ? nullptr : &game->second, res)) return;
    // Issued only after the last check, so a refused request leaves no new token behind.
    std::string token = service.auth.issue(TokenKind::Service, *player);
    sendJson(res, 200, Json{{"code", token}, {"expires_in", service.auth.lifetimes().service}});
}

}  // namespace

void installSignInRoutes(Router& http, Service& service) {
    http.Post("/api/v1/auth/game", [&service](Req req, Res res) { codeSignIn(service, req, res); });
    http.Post("/api/v1/auth/login",
              [&service](Req req, Res res) { testAccountSignIn(service, req, res); });
    http.Post("/api/v1/play",
              [&service](Req req, Res res) { appTokenExchange(service, req, res); });
}

}  // namespace PelkoServer
