// Checks shared by the route handlers. Each one answers the error itself and gives nothing back
// when the request fails it.
#pragma once

#include <optional>

#include "server/http_util.h"
#include "server/routes.h"

namespace PelkoServer {

void installSignInRoutes(Router& http, Service& service);
void installGameRoutes(Router& http, Service& service);

// 401 with "WWW-Authenticate: Bearer".
void refuse(httplib::Response& res, std::string_view message);

// The player of the service token in "Authorization".
std::optional<std::int64_t> signedInPlayer(const httplib::Request& req, httplib::Response& res,
                                           Service& service);

// The fields of a POST body; an empty body is an empty form.
std::optional<Form> formOf(const httplib::Request& req, httplib::Response& res);

// A field the request must carry.
const std::string* requiredField(const Form& form, const char* name, httplib::Response& res);

// game_id must be given and be this game's id (404 for another game).
bool checkGameId(const std::string* value, httplib::Response& res);

}  // namespace PelkoServer
