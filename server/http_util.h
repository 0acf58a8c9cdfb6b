// Request parsing and JSON answers shared by the route handlers.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace PelkoServer {

// First value of each field; later repeats of a field are ignored.
using Form = std::map<std::string, std::string>;

// An application/x-www-form-urlencoded text; false on a broken percent escape.
bool parseForm(std::string_view body, Form& out);

// A plain decimal integer (optional "-", digits only) inside [min, max].
std::optional<std::int64_t> parseInteger(std::string_view text, std::int64_t min, std::int64_t max);

// True when the Content-Type's media type (before any ";") equals `mime`, ignoring case.
bool hasMediaType(const httplib::Request& req, std::string_view mime);

// The first value of header `name`, whole: httplib's own getter cuts it at a NUL byte, which
// would let a token followed by anything pass as that token.
std::string headerValue(const httplib::Request& req, const std::string& name);

void sendJson(httplib::Response& res, int status, const nlohmann::ordered_json& body);
void sendError(httplib::Response& res, int status, std::string_view message);
const char* statusText(int status);

}  // namespace PelkoServer
