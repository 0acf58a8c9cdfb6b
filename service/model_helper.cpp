/*
 * Turns a page request into the text pairs that Requester encodes as a query.
 */
#include "service/model_helper.h"

#include <string>

namespace Models {

Parameters ModelHelper::getPageParameter(int32_t page, int32_t perPage) {
    return {{"page", std::to_string(page)}, {"per_page", std::to_string(perPage)}};
}

}  // namespace Models
