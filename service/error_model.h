#pragma once
// Records the request layer builds itself and hands to callbacks; the service never sends them.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/json.h"

namespace Models {

struct ErrorDesciptionModel {
    int32_t code = 0;  // -1 no connection, 401 token refused, 0 any other failure
    std::optional<std::string> message;
    PELKO_JSON_FIELDS(code, message)
    bool operator==(const ErrorDesciptionModel&) const = default;
};

struct ErrorModel {
    ErrorDesciptionModel Default;
    PELKO_JSON_FIELDS(Default)
    bool operator==(const ErrorModel&) const = default;
};

struct EmptyResponse {
    int64_t statusCode = 0;
    PELKO_JSON_FIELDS(statusCode)
    bool operator==(const EmptyResponse&) const = default;
};

}  // namespace Models
