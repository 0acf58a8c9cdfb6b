/*
 * Answers page and rank queries from the tree's order statistics; scores are stored negated, so
 * ascending keys put the highest first.
 */
#include "server/rank_index.h"

#include <limits>

namespace PelkoServer {

std::vector<RankEntry> RankIndex::range(std::int64_t offset, std::int64_t limit) const {
    std::vector<RankEntry> out;
    if (offset < 0 || offset >= size() || limit <= 0) return out;
    auto it = tree_.find_by_order(static_cast<std::size_t>(offset));
    for (; it != tree_.end() && static_cast<std::int64_t>(out.size()) < limit; ++it) {
        out.push_back({-it->first.first, it->first.second, it->second});
    }
    return out;
}

std::int64_t RankIndex::betterThan(std::int64_t score) const {
    // The smallest seq sorts ahead of real ties, so equal scores are not counted: with 90, 80, 80
    // the result for 80 is 1.
    return static_cast<std::int64_t>(
        tree_.order_of_key({-score, std::numeric_limits<std::int64_t>::min()}));
}

std::int64_t RankIndex::indexOf(std::int64_t score, std::int64_t seq) const {
    return static_cast<std::int64_t>(tree_.order_of_key({-score, seq}));
}

}  // namespace PelkoServer
