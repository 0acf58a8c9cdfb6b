// The board order in memory: an order-statistic tree over (score desc, reach order asc), so a
// page at any offset and a player's rank cost O(log n) instead of a walk over better rows.
// Not thread-safe by itself; the Store guards it.
#pragma once

#include <cstdint>
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <utility>
#include <vector>

namespace PelkoServer {

struct RankEntry {
    std::int64_t score = 0;
    std::int64_t seq = 0;  // order in which players reached their score; earlier goes first
    std::int64_t playerId = 0;
};

class RankIndex {
  public:
    void clear() { tree_.clear(); }
    void insert(const RankEntry& e) { tree_.insert({{-e.score, e.seq}, e.playerId}); }
    void erase(std::int64_t score, std::int64_t seq) { tree_.erase({-score, seq}); }
    std::int64_t size() const { return static_cast<std::int64_t>(tree_.size()); }

    // Up to `limit` entries in board order from the 0-based `offset`.
    std::vector<RankEntry> range(std::int64_t offset, std::int64_t limit) const;
    // Entries with a strictly better score: the rank of `score` is this plus 1.
    std::int64_t betterThan(std::int64_t score) const;
    // Entries before (score, seq) in board order.
    std::int64_t indexOf(std::int64_t score, std::int64_t seq) const;

  private:
    using Key = std::pair<std::int64_t, std::int64_t>;  // (-score, seq)
    using Tree = __gnu_pbds::tree<Key, std::int64_t, std::less<Key>, __gnu_pbds::rb_tree_tag,
                                  __gnu_pbds::tree_order_statistics_node_update>;
    Tree tree_;
};

}  // namespace PelkoServer
