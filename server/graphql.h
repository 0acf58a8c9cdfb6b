// The content service's GraphQL endpoint: the subset the game needs. One query operation whose
// selections may use aliases and __typename, over the schema
//   Query { adsAds: AdsAds }  AdsAds { data: [AdData] }  AdData { id: ID, attributes: AdAttributes
//   }
// with AdAttributes holding the 28 scalar fields. Arguments, variables, fragments, directives and
// mutations are refused with a GraphQL error.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "server/ads.h"

namespace PelkoServer {

struct GraphQLAnswer {
    int status = 200;             // 400 for a body or query that cannot be run
    nlohmann::ordered_json body;  // {"data": ...} or {"errors": [{"message": ...}]}
};

// `requestBody` is the JSON object {"query": ..., "variables"?: ..., "operationName"?: ...}.
GraphQLAnswer runGraphQL(const std::string& requestBody, const AdsCatalogue& ads);

}  // namespace PelkoServer
