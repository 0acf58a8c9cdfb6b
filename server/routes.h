// The HTTP surface: the game service's ten endpoints and the content service's /graphql.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>

#include "server/ads.h"
#include "server/auth.h"
#include "server/clock.h"
#include "server/router.h"
#include "server/store.h"

namespace PelkoServer {

inline constexpr int kGameId = 1;
inline constexpr int kClientId = 1;
inline constexpr std::int64_t kProfilePageSize = 20;  // the page size of current_user_page
inline constexpr std::int64_t kMaxPerPage = 100;
inline constexpr std::int64_t kTopRows = 3;

// What the handlers work on; it must outlive the Router it is installed in.
struct Service {
    Store& store;
    Auth& auth;
    const AdsCatalogue& ads;
    Clock clock;
    std::int64_t startingTokens = 10;
    std::function<void(const std::string&)> log;  // error lines; never given a token or password
};

// Installs the handlers, the method and path checks, and JSON bodies for every error answer.
void installRoutes(Router& http, Service& service);

}  // namespace PelkoServer
