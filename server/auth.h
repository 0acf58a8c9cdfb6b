// The three sign-in exchanges and bearer-token checks. Tokens are 32 random bytes, stored only
// as their SHA-256 digest, and each has a kind: a one-time sign-in code (companion app), an app
// token (sign-in link or test account) or a service token (the game's "Authorization").
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "server/clock.h"
#include "server/config.h"
#include "server/store.h"

namespace PelkoServer {

struct TokenLifetimes {
    std::int64_t code = 10 * 60;
    std::int64_t app = 30 * 86400;
    std::int64_t service = 30 * 86400;
    std::int64_t of(TokenKind kind) const;
};

// The token of a "Bearer TOKEN" header value (the scheme in any letter case). Empty when the
// scheme is missing or the rest cannot be a token of ours, so no lookup is made for it.
std::string_view bearerToken(std::string_view headerValue);

class Auth {
  public:
    Auth(Store& store, std::optional<LoginAccount> login, Clock clock,
         TokenLifetimes lifetimes = {});

    // A new token of that kind for the player; the clear text is returned, never stored.
    std::string issue(TokenKind kind, std::int64_t playerId);
    // The player behind a live token of exactly that kind.
    std::optional<std::int64_t> check(std::string_view headerValue, TokenKind kind);

    // Sign-in code (single use) -> service token.
    std::optional<std::string> exchangeCode(std::string_view code);
    // Test account -> app token; the player is created on the first success.
    std::optional<std::string> loginTestAccount(std::string_view identifier,
                                                std::string_view password,
                                                std::int64_t startingTokens);

    // Failed test-account sign-ins back off: after the n-th failure in a row for an identifier,
    // or from a peer address, the next try from it waits 2^(n-1) seconds (at most 5 minutes).
    // Seconds still to wait before `identifier` may try from `peer`; 0: it may.
    std::int64_t loginWait(const std::string& identifier, const std::string& peer);
    void loginFailed(const std::string& identifier, const std::string& peer);
    void loginSucceeded(const std::string& identifier, const std::string& peer);
    const TokenLifetimes& lifetimes() const { return lifetimes_; }

  private:
    Store& store_;
    std::optional<LoginAccount> login_;
    Clock clock_;
    TokenLifetimes lifetimes_;
    std::string checkedHash_;  // the account's hash, or a stand-in that no password matches

    struct Failures {
        int count = 0;
        std::int64_t until = 0;  // no try before this time
    };
    void fail(std::map<std::string, Failures>& map, const std::string& key, std::int64_t now);
    std::mutex failuresMutex_;
    std::map<std::string, Failures> byIdentifier_;
    std::map<std::string, Failures> byPeer_;
};

}  // namespace PelkoServer
