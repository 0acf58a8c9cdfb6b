#pragma once
// Answer of the profile endpoint.
#include <cstdint>

#include "platform/json.h"

namespace Models {

struct UserModel {
    int32_t id = 0;
    int32_t tokens = 0;
    int32_t current_user_page = 0;
    int32_t current_score = 0;
    PELKO_JSON_FIELDS(id, tokens, current_user_page, current_score)
    bool operator==(const UserModel&) const = default;
};

}  // namespace Models
