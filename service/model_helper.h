#pragma once
#include <cstdint>

#include "service/requester.h"

namespace Models {

struct ModelHelper {
    // {"page": page, "per_page": perPage}, in that order, both in decimal.
    static Parameters getPageParameter(int32_t page, int32_t perPage);
};

}  // namespace Models
