#pragma once
// Answers of the three sign-in endpoints. Their texts are secrets: never log them.
#include <string>

#include "platform/json.h"

namespace Models {

// Code sign-in; access_token is the service token without the "Bearer " prefix.
struct TokenModel {
    std::string access_token;
    std::string code;
    PELKO_JSON_FIELDS(access_token, code)
    bool operator==(const TokenModel&) const = default;
};

// Test-account sign-in: an app token, exchanged for the service token afterwards.
struct LoginAppToken {
    std::string token;
    PELKO_JSON_FIELDS(token)
    bool operator==(const LoginAppToken&) const = default;
};

// App-token exchange; code is the service token without the "Bearer " prefix.
struct LoginCode {
    std::string code;
    PELKO_JSON_FIELDS(code)
    bool operator==(const LoginCode&) const = default;
};

}  // namespace Models
