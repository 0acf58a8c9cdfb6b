/*
 * Merges leaderboard pages into one list that can grow at both ends, and submits scores. The first
 * page goes through the public assign, which sets topPage and bottomPage; getNextPage and
 * getPrevPage then step those bounds, fetch through getHighScores and merge in their handlers.
 * Submission is class-wide and independent of the pages.
 */
#include "service/high_scores.h"

#include <algorithm>
#include <limits>

#include "service/api_definition.h"
#include "service/constants.h"
#include "service/model_helper.h"

namespace Models {

using PelkoJump::ApiDefinition;
using PelkoJump::Constants;

bool HighScores::pendingHighscore = false;
int32_t HighScores::score = 0;
int32_t HighScores::pendingScore = 0;

engine::Routine HighScores::getHighScores(int32_t page, int32_t perPage,
                                          Callback<ResponseModel<HighScoresModel>> callback,
                                          ErrorCallback errorCallback) {
    co_await Requester::getInstance().get<ResponseModel<HighScoresModel>>(
        ApiDefinition::HIGHSCORE, ModelHelper::getPageParameter(page, perPage), std::move(callback),
        std::move(errorCallback));
}

void HighScores::setPagination(const PaginationModel& value) {
    _pagination = value;
    // The flag only latches: after the last page, merging an earlier one brings has_more_pages as
    // true again, yet didReachEnd stays set.
    if (!didReachEnd && !value.has_more_pages) didReachEnd = true;
}

void HighScores::assign(ResponseModel<HighScoresModel> scores) {
    // Both bounds start at the page delivered, so a list opened at page 7 can grow to 8 and to 6.
    topPage = scores.pagination.current_page;
    bottomPage = scores.pagination.current_page;
    assign(scores, false);
}

void HighScores::assign(ResponseModel<HighScoresModel>& scores, bool isNextPage) {
    auto& rows = scores.data.highscores;
    if (scores.pagination.current_page == 1) {
        // Page 1 repeats the leading rows first; a page shorter than the block loses all.
        size_t repeated = std::min(rows.size(), scores.data.top_highscores.size());
        // With 10 rows and 3 leading ones, the last 7 remain; the minimum keeps the erased range
        // inside rows.
        rows.erase(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(repeated));
    }
    highScoreModel.top_highscores = scores.data.top_highscores;
    setPagination(scores.pagination);
    highScoreModel.current_score = scores.data.current_score;
    highScoreModel.current_rank = scores.data.current_rank;
    auto& merged = highScoreModel.highscores;
    // With pages 3 and 4 held, page 5 goes behind them and page 2 in front, which keeps page
    // order.
    merged.insert(isNextPage ? merged.end() : merged.begin(), rows.begin(), rows.end());
}

engine::Routine HighScores::getNextPage(Callback<HighScoresModel> callback,
                                        ErrorCallback errorCallback) {
    // The limit test keeps the increment of topPage below from overflowing.
    if (didReachEnd || !_pagination || !_pagination->has_more_pages ||
        topPage == std::numeric_limits<int32_t>::max()) {
        if (callback) callback(HighScoresModel{});
        co_return;
    }
    loadMoreCallback = std::move(callback);
    topPage += 1;
    co_await getHighScores(
        topPage, _pagination->per_page,
        [this](const ResponseModel<HighScoresModel>& s) { onLoadedMoreNext(s); },
        std::move(errorCallback));
}

engine::Routine HighScores::getPrevPage(Callback<HighScoresModel> callback,
                                        ErrorCallback errorCallback) {
    if (bottomPage <= 1 || !_pagination) {
        if (callback) callback(HighScoresModel{});
        co_return;
    }
    loadMoreCallback = std::move(callback);
    bottomPage -= 1;
    // The handler captures this, so the object must outlive the request.
    co_await getHighScores(
        bottomPage, _pagination->per_page,
        [this](const ResponseModel<HighScoresModel>& s) { onLoadedMorePrevPage(s); },
        std::move(errorCallback));
}

void HighScores::onLoadedMoreNext(ResponseModel<HighScoresModel> scores) {
    assign(scores, true);
    if (loadMoreCallback) loadMoreCallback(scores.data);
}

void HighScores::onLoadedMorePrevPage(ResponseModel<HighScoresModel> scores) {
    // Page 1 loses its leading rows in this local copy, so the callback gets just the rows merged.
    assign(scores, false);
    if (loadMoreCallback) loadMoreCallback(scores.data);
}

engine::Routine HighScores::sendHighScore(int32_t score_) {
    engine::HttpForm form;
    form.addField("score", score_);
    form.addField("token", Requester::getInstance().settings().getString(Constants::API_TOKEN));
    // Set before sending, because the handlers get no score argument and read this field;
    // submissions must therefore not overlap.
    score = score_;
    co_await Requester::getInstance().post(ApiDefinition::SEND_HIGHSCORE, std::move(form),
                                           &HighScores::onHighscoreSent,
                                           &HighScores::onHighscoreSentError);
}

engine::Routine HighScores::sendPendingHighScore() {
    co_await sendHighScore(pendingScore);
}

void HighScores::onHighscoreSent() {
    Requester::getInstance().settings().setInt("BestScore", score);
    // pendingScore keeps its old value; the flag alone tells whether it counts.
    pendingHighscore = false;
}

void HighScores::onHighscoreSentError(const ErrorModel&) {
    // With 300 pending, a failed 120 keeps 300; with nothing pending, the old pendingScore is
    // ignored and 120 is taken.
    pendingScore = pendingHighscore ? std::max(pendingScore, score) : score;
    pendingHighscore = true;
}

}  // namespace Models
