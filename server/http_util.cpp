/*
 * Turns raw request text into checked values for the route handlers and writes their JSON answers.
 * Malformed form or number text comes back as false or nullopt, so the caller picks the status.
 * sendError only builds the body and leaves status and headers to sendJson, so errors and normal
 * answers go out the same way.
 */
#include "server/http_util.h"

#include <charconv>

namespace PelkoServer {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// On false, out holds whatever was decoded before the broken escape.
bool decode(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must be present: "%4" has size 2, so at i = 0 the test 0 + 2 >= 2
            // refuses it, while "%41" gives 4 * 16 + 1 = 65, an 'A'.
            if (i + 2 >= in.size()) return false;
            int hi = hexValue(in[i + 1]);
            int lo = hexValue(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return true;
}

// Folds ASCII letters only, so the result does not depend on the locale.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool parseForm(std::string_view body, Form& out) {
    out.clear();
    while (!body.empty()) {
        auto amp = body.find('&');
        std::string_view pair = body.substr(0, amp);
        // The npos case needs its own branch: npos + 1 wraps to 0, and the loop would take the
        // same text again forever.
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        std::string key, value;
        // Splitting comes before decoding, so an escaped "%26" or "%3D" stays inside its key or
        // value. Without an '=' the whole pair is the key and the value stays empty.
        if (!decode(pair.substr(0, eq), key)) return false;
        if (eq != std::string_view::npos && !decode(pair.substr(eq + 1), value)) return false;
        // emplace leaves an existing key alone, so "a=1&a=2" keeps "1".
        out.emplace(std::move(key), std::move(value));
    }
    return true;
}

std::optional<std::int64_t> parseInteger(std::string_view text, std::int64_t min,
                                         std::int64_t max) {
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that does not fit: "12x" yields 12 without an error,
    // and only the end check refuses it. A number beyond 64 bits sets ec.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < min || value > max) return std::nullopt;
    return value;
}

bool hasMediaType(const httplib::Request& req, std::string_view mime) {
    std::string type = req.get_header_value("Content-Type");
    std::string_view media(type);
    media = media.substr(0, media.find(';'));
    while (!media.empty() && media.back() == ' ') media.remove_suffix(1);
    if (media.size() != mime.size()) return false;
    for (std::size_t i = 0; i < mime.size(); ++i) {
        if (lower(media[i]) != lower(mime[i])) return false;
    }
    return true;
}

std::string headerValue(const httplib::Request& req, const std::string& name) {
    auto it = req.headers.find(name);
    return it == req.headers.end() ? std::string() : it->second;
}

void sendJson(httplib::Response& res, int status, const nlohmann::ordered_json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default strict
    // handler would make dump throw.
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

void sendError(httplib::Response& res, int status, std::string_view message) {
    sendJson(res, status, {{"error", std::string(message)}});
}

const char* statusText(int status) {
    switch (status) {
        case 400:
            return "bad request";
        case 401:
            return "unauthorized";
        case 402:
            return "not enough tokens";
        case 403:
            return "forbidden";
        case 404:
            return "not found";
        case 405:
            return "method not allowed";
        case 408:
            return "request timeout";
        case 409:
            return "conflict";
        case 413:
            return "request body too large";
        case 414:
            return "request URI too long";
        case 415:
            return "unsupported media type";
        case 416:
            return "range not satisfiable";
        case 429:
            return "too many requests";
        case 431:
            return "request header fields too large";
        case 500:
            return "internal error";
        case 503:
            return "service unavailable";
        default:
            return status >= 500 ? "server error" : "request error";
    }
}

}  // namespace PelkoServer
