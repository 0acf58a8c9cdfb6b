/*
 * Issues random tokens, checks them, and slows down repeated failed sign-ins. Each token leaves
 * issue in clear text while the store gets only its digest, so check and exchangeCode hash what
 * the client sends and look that up. A sign-in code becomes a service token and the test account's
 * password becomes an app token. Callers of loginTestAccount have to ask loginWait first and
 * report the outcome through loginFailed or loginSucceeded, because loginTestAccount does not
 * touch the failure maps. Those maps are guarded by failuresMutex_.
 */
#include "server/auth.h"

#include <algorithm>

namespace PelkoServer {
namespace {

// Without padding, 43 characters of 6 bits give 258 bits, the fewest that hold 256.
constexpr std::size_t kTokenLength = 43;  // base64url of 32 bytes

bool isTokenText(std::string_view text) {
    if (text.size() != kTokenLength) return false;
    for (char c : text) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool startsWithBearer(std::string_view text) {
    constexpr std::string_view kScheme = "bearer ";
    // The trailing space is part of the scheme, so a bare "Bearer" is refused.
    if (text.size() < kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kScheme[i]) return false;
    }
    return true;
}

}  // namespace

std::int64_t TokenLifetimes::of(TokenKind kind) const {
    switch (kind) {
        case TokenKind::Code:
            return code;
        case TokenKind::App:
            return app;
        case TokenKind::Service:
            return service;
    }
    // Reached only when kind holds a value outside the enum.
    return service;
}

std::string_view bearerToken(std::string_view value) {
    if (!startsWithBearer(value)) return {};
    // Drops the 7 characters of "bearer ". The result is a view into the caller's header text and
    // must not outlive it.
    value.remove_prefix(7);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    return isTokenText(value) ? value : std::string_view();
}

Auth::Auth(Store& store, std::optional<LoginAccount> login, Clock clock, TokenLifetimes lifetimes)
    : store_(store), login_(std::move(login)), clock_(std::move(clock)), lifetimes_(lifetimes) {
    // Without a test account, the hash of a fresh random text gives loginTestAccount something to
    // verify against.
    checkedHash_ = login_ ? login_->passwordHash : hashPassword(newTokenText(), 1000);
}

std::string Auth::issue(TokenKind kind, std::int64_t playerId) {
    std::string text = newTokenText();
    store_.saveToken(sha256(text), kind, playerId, clock_() + lifetimes_.of(kind));
    return text;
}

std::optional<std::int64_t> Auth::check(std::string_view headerValue, TokenKind kind) {
    std::string_view text = bearerToken(headerValue);
    // Only the token's own alphabet: a NUL or other byte after it must not pass as that token.
    if (text.empty() || !isTokenText(text)) return std::nullopt;
    auto stored = store_.token(sha256(text));
    // A token expires at the very second of expiresAt: one that ends at 1000 is refused when the
    // clock reads 1000.
    if (!stored || stored->kind != kind || stored->expiresAt <= clock_()) return std::nullopt;
    return stored->playerId;
}

std::optional<std::string> Auth::exchangeCode(std::string_view code) {
    if (!isTokenText(code)) return std::nullopt;
    // Taken before the expiry test, so a code is used up even when it turns out to be too late.
    auto stored = store_.takeToken(sha256(code), TokenKind::Code);
    if (!stored || stored->expiresAt <= clock_()) return std::nullopt;
    return issue(TokenKind::Service, stored->playerId);
}

std::optional<std::string> Auth::loginTestAccount(std::string_view identifier,
                                                  std::string_view password,
                                                  std::int64_t startingTokens) {
    // The login_ test comes first because the account may be absent; past the return below it is
    // certainly set.
    bool identifierOk = login_ && constantTimeEqual(identifier, login_->identifier);
    // The slow hash runs whatever the identifier, so timing does not tell which part was wrong.
    bool passwordOk = verifyPassword(password, checkedHash_);
    if (!identifierOk || !passwordOk) return std::nullopt;
    std::int64_t playerId = store_.loginPlayer(login_->identifier, startingTokens, clock_());
    return issue(TokenKind::App, playerId);
}

namespace {
constexpr std::int64_t kLongestWait = 300;
constexpr std::size_t kTrackedKeys = 10000;  // identifiers are the client's choice: bounded
}  // namespace

std::int64_t Auth::loginWait(const std::string& identifier, const std::string& peer) {
    std::lock_guard lock(failuresMutex_);
    auto until = [](const std::map<std::string, Failures>& map, const std::string& key) {
        auto it = map.find(key);
        return it == map.end() ? std::int64_t{0} : it->second.until;
    };
    std::int64_t now = clock_();
    // Both waits apply, so the later end counts.
    std::int64_t next = std::max(until(byIdentifier_, identifier), until(byPeer_, peer));
    return next > now ? next - now : 0;
}

// The caller must hold failuresMutex_.
void Auth::fail(std::map<std::string, Failures>& map, const std::string& key, std::int64_t now) {
    if (map.size() >= kTrackedKeys && !map.count(key)) {
        // At the limit, entries whose wait ended more than 300 seconds ago go first; if that frees
        // nothing, the whole map is emptied.
        std::erase_if(map, [now](const auto& e) { return e.second.until + kLongestWait < now; });
        if (map.size() >= kTrackedKeys) map.clear();
    }
    Failures& f = map[key];
    // Both caps keep the shift in range. Failure 1 waits 1 second, failure 4 waits 8, failure 9
    // waits 256, and failure 10 would wait 512 but is held to 300.
    f.count = std::min(f.count + 1, 30);
    f.until =
        now + std::min<std::int64_t>(std::int64_t{1} << std::min(f.count - 1, 20), kLongestWait);
}

void Auth::loginFailed(const std::string& identifier, const std::string& peer) {
    std::lock_guard lock(failuresMutex_);
    std::int64_t now = clock_();
    fail(byIdentifier_, identifier, now);
    fail(byPeer_, peer, now);
}

void Auth::loginSucceeded(const std::string& identifier, const std::string& peer) {
    std::lock_guard lock(failuresMutex_);
    byIdentifier_.erase(identifier);
    byPeer_.erase(peer);
}

}  // namespace PelkoServer
