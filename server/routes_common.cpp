/*
 * Turns a raw request into checked values: the player behind the bearer token, the parsed form,
 * one field of it, the game id. On a null, nullopt or false result the error answer is already
 * written, so the caller has only to return.
 */
#include "server/routes_common.h"

namespace PelkoServer {

void refuse(httplib::Response& res, std::string_view message) {
    res.set_header("WWW-Authenticate", "Bearer");
    sendError(res, 401, message);
}

std::optional<std::int64_t> signedInPlayer(const httplib::Request& req, httplib::Response& res,
                                           Service& service) {
    if (!req.has_header("Authorization")) {
        refuse(res, "missing token");
        return std::nullopt;
    }
    auto player = service.auth.check(headerValue(req, "Authorization"), TokenKind::Service);
    if (!player) refuse(res, "invalid token");
    return player;
}

std::optional<Form> formOf(const httplib::Request& req, httplib::Response& res) {
    Form form;
    // Comes before the media type check, so a POST without a body needs no Content-Type.
    if (req.body.empty()) return form;
    if (!hasMediaType(req, "application/x-www-form-urlencoded")) {
        sendError(res, 415, "the body must be application/x-www-form-urlencoded");
        return std::nullopt;
    }
    if (!parseForm(req.body, form)) {
        sendError(res, 400, "malformed form body");
        return std::nullopt;
    }
    return form;
}

// The pointer goes into form and is good only while the caller keeps that form alive.
const std::string* requiredField(const Form& form, const char* name, httplib::Response& res) {
    auto it = form.find(name);
    if (it == form.end()) {
        sendError(res, 400, std::string("missing field \"") + name + "\"");
        return nullptr;
    }
    return &it->second;
}

bool checkGameId(const std::string* value, httplib::Response& res) {
    if (!value) {
        sendError(res, 400, "missing game_id");
        return false;
    }
    // The whole 32-bit range is accepted here, so game_id=2 reaches the 404 below instead of
    // getting a 400.
    auto id = parseInteger(*value, INT32_MIN, INT32_MAX);
    if (!id) {
        sendError(res, 400, "game_id must be a whole number");
        return false;
    }
    if (*id != kGameId) {
        sendError(res, 404, "unknown game");
        return false;
    }
    return true;
}

}  // namespace PelkoServer
