#pragma once
// Answer of the highscore endpoint: one leaderboard page in its envelope.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json.h"

namespace Models {

struct HighScoreModel {
    int32_t score = 0;
    std::string full_name;
    std::string email;
    int32_t position = 0;  // rank, 1 for the best
    std::string username;
    PELKO_JSON_FIELDS(score, full_name, email, position, username)
    bool operator==(const HighScoreModel&) const = default;
};

struct HighScoresModel {
    int32_t current_score = 0;
    int32_t current_rank = 0;
    std::vector<HighScoreModel> highscores;      // page 1 starts with the top_highscores rows
    std::vector<HighScoreModel> top_highscores;  // the leading rows, shown in their own block
    PELKO_JSON_FIELDS(current_score, current_rank, highscores, top_highscores)
    bool operator==(const HighScoresModel&) const = default;
};

struct PaginationModel {
    int32_t total = 0;
    int32_t per_page = 0;
    int32_t current_page = 0;
    bool has_more_pages = false;
    int32_t count = 0;
    PELKO_JSON_FIELDS(total, per_page, current_page, has_more_pages, count)
    bool operator==(const PaginationModel&) const = default;
};

template <class T>
struct ResponseModel {
    T data;
    PaginationModel pagination;
    PELKO_JSON_FIELDS(data, pagination)
    bool operator==(const ResponseModel&) const = default;
};

}  // namespace Models
