/*
 * Wires the endpoints into the Router: a path and method check in front, the handlers behind it,
 * and hooks that complete error answers. A refusal by checkRoute skips the handlers, and an
 * exception from one is logged and answered with a JSON 500. A new route must be both installed
 * and listed in routeMethods, or checkRoute answers 404 before its handler is looked up. The
 * lambdas hold the service by reference, so it must outlive the last dispatch.
 */
#include <map>

#include "server/graphql.h"
#include "server/routes_common.h"

namespace PelkoServer {
namespace {

// Each path with the one method it answers; HEAD goes with GET.
const std::map<std::string, std::string>& routeMethods() {
    static const std::map<std::string, std::string> routes = {
        {"/api/v1/auth/game", "POST"},
        {"/api/v1/auth/login", "POST"},
        {"/api/v1/play", "POST"},
        {"/oauth/users/profile", "GET"},
        {"/oauth/games/canfreeplay", "GET"},
        {"/oauth/games/freeplay", "GET"},
        {"/oauth/games", "GET"},
        {"/oauth/games/start", "POST"},
        {"/oauth/games/highscore", "GET"},
        {"/oauth/games/score", "POST"},
        {"/graphql", "POST"},
    };
    return routes;
}

httplib::Server::HandlerResponse checkRoute(const httplib::Request& req, httplib::Response& res) {
    const auto& routes = routeMethods();
    auto it = routes.find(req.path);
    // HEAD on /oauth/games is checked as GET and passes; on /graphql it gets 405 with "Allow:
    // POST".
    std::string method = req.method == "HEAD" ? "GET" : req.method;
    if (it != routes.end() && it->second == method)
        return httplib::Server::HandlerResponse::Unhandled;
    // The body of a refused request is never read, so the connection cannot be reused.
    res.set_header("Connection", "close");
    if (it == routes.end()) {
        sendError(res, 404, "no such endpoint");
    } else {
        res.set_header("Allow", it->second);
        sendError(res, 405, "this endpoint takes " + it->second);
    }
    return httplib::Server::HandlerResponse::Handled;
}

void installGraphQL(Router& http, Service& service) {
    http.Post("/graphql", [&service](const httplib::Request& req, httplib::Response& res) {
        if (!hasMediaType(req, "application/json")) {
            // GraphQL clients expect a list of objects under "errors". Since the body is filled
            // here, the error hook leaves it as it is.
            sendJson(res, 415, {{"errors", {{{"message", "the body must be application/json"}}}}});
            return;
        }
        GraphQLAnswer answer = runGraphQL(req.body, service.ads);
        sendJson(res, answer.status, answer.body);
    });
}

}  // namespace

void installRoutes(Router& http, Service& service) {
    http.set_pre_routing_handler(checkRoute);
    installSignInRoutes(http, service);
    installGameRoutes(http, service);
    installGraphQL(http, service);

    // Gives a JSON body to every error answer that has none (httplib's own 400, 413, 414...).
    http.set_error_handler(Router::Check([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        sendError(res, res.status, statusText(res.status));
        return httplib::Server::HandlerResponse::Handled;
    }));
    http.set_exception_handler(
        [&service](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
            // Rethrowing is how the stored exception's type is recovered; this default remains for
            // anything not derived from std::exception.
            std::string what = "unknown exception";
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            // The exception's text goes only to the log; the client gets a fixed message.
            if (service.log) service.log("error in " + req.method + " " + req.path + ": " + what);
            sendError(res, 500, "internal error");
        });
}

}  // namespace PelkoServer
