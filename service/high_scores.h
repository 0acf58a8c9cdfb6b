#pragma once
// The leaderboard's page store (one instance per leaderboard screen) and, class-wide, score
// submission with its resend after a failure.
#include <cstdint>
#include <optional>

#include "service/high_scores_model.h"
#include "service/requester.h"

namespace Models {

class HighScores {
  public:
    // The merged leaderboard: rows of every page loaded, in page order, and the leading block.
    HighScoresModel highScoreModel;
    bool didReachEnd = false;  // a merged page said that no pages follow; never turns back
    int32_t topPage = 0;       // highest page loaded so far
    int32_t bottomPage = 0;    // lowest page loaded so far
    Callback<HighScoresModel> loadMoreCallback;

    // True after a submission failed, false after one succeeded; not stored.
    static bool pendingHighscore;
    // The score of the submission started last.
    static int32_t score;
    // The highest score whose submission failed since the last one that succeeded: what a
    // resubmission sends, so a run's score is not lost with the connection.
    static int32_t pendingScore;

    // One page through the request layer; touches no state.
    static engine::Routine getHighScores(int32_t page, int32_t perPage,
                                         Callback<ResponseModel<HighScoresModel>> callback,
                                         ErrorCallback errorCallback);

    // Merges the first page and makes it both the top and the bottom page.
    void assign(ResponseModel<HighScoresModel> scores);
    // Loads the page after topPage (or answers at once with an empty model when there is none
    // or no page has been merged yet); callback receives that page's rows.
    engine::Routine getNextPage(Callback<HighScoresModel> callback, ErrorCallback errorCallback);
    // Loads the page before bottomPage; at page 1 or before any page, an empty model at once.
    engine::Routine getPrevPage(Callback<HighScoresModel> callback, ErrorCallback errorCallback);

    // The pagination of the page merged last; absent before the first.
    const std::optional<PaginationModel>& pagination() const { return _pagination; }
    void setPagination(const PaginationModel& value);

    // Submits a score; on success it becomes "BestScore" (even if lower), on failure
    // pendingHighscore is set.
    static engine::Routine sendHighScore(int32_t score);
    // Sends pendingScore again.
    static engine::Routine sendPendingHighScore();

  private:
    // Trims `scores` in place (page 1), so callers can hand on the rows that were added.
    void assign(ResponseModel<HighScoresModel>& scores, bool isNextPage);
    void onLoadedMoreNext(ResponseModel<HighScoresModel> scores);
    void onLoadedMorePrevPage(ResponseModel<HighScoresModel> scores);
    static void onHighscoreSent();
    static void onHighscoreSentError(const ErrorModel& obj);

    std::optional<PaginationModel> _pagination;
};

}  // namespace Models
