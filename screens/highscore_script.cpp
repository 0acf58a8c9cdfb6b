/*
 * Fills a scrolling leaderboard and extends it at both ends. `start` loads the page the player is
 * on, and `update` asks for the next or previous page when the scroll reaches an end. Rows are
 * drawn from the list in `highscores`, so it must be up to date before any row is made.
 * `isLoading` and `canLoadMore` together hold back further requests until a load has ended and a
 * frame has been rendered.
 */
#include "screens/highscore_script.h"

#include <string>

#include "platform/input.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "service/constants.h"
#include "service/game.h"
#include "service/helpers.h"
#include "service/user.h"

using Models::HighScoresModel;
using PelkoJump::Constants;
using PelkoJump::Helpers;
using MovementType = engine::ScrollRect::MovementType;

void HighscoreScript::start() {
    if (prize) prize->text = Helpers::formatNumberToString(Models::Game::prize);
    invokeRepeating(
        "updateTime", [this] { updateTime(); }, 0, 1);
    // Set before the request, so `onPostRender` does not open paging while the first page is on
    // its way.
    isLoading = true;
    getHighScore();
}

void HighscoreScript::getHighScore() {
    startRoutine(Models::HighScores::getHighScores(
        Models::User::user.current_user_page, Constants::HIGHSCORE_PER_PAGE,
        [this](const Models::ResponseModel<HighScoresModel>& s) { onHighscores(s); },
        [this](const Models::ErrorModel& e) { pageError(e); }));
}

void HighscoreScript::onHighscores(const Models::ResponseModel<HighScoresModel>& scores) {
    // Stored first because `instantiateRow` reads the player's rank from the stored model to
    // highlight the matching row.
    highscores.assign(scores);
    renderHighScoreRows(0, highscores.highScoreModel.highscores.size());
    renderTopScores();
    scrollToPosition(int64_t{highscores.highScoreModel.current_rank} + 5);
    isLoading = false;
}

void HighscoreScript::renderHighScoreRows(size_t startIndex, size_t endIndex) {
    // The range is half open, and the list index doubles as the row's place among its siblings.
    for (size_t i = startIndex; i < endIndex; ++i)
        instantiateRow(highScoresContent, highscores.highScoreModel.highscores[i], i);
}

void HighscoreScript::renderTopScores() {
    const auto& top = highscores.highScoreModel.top_highscores;
    for (size_t i = 0; i < top.size(); ++i) instantiateRow(top3Content, top[i], i);
}

void HighscoreScript::instantiateRow(engine::GameObject* parent,
                                     const Models::HighScoreModel& score, size_t index) {
    if (!parent || !HighScoreRow) return;
    engine::GameObject& row = gameObject().scene().instantiate(HighScoreRow, {}, 0, parent);
    engine::GameObject* nameObj = row.child("scorePanel/nameTxt");
    engine::GameObject* scoreObj = row.child("scorePanel/scoreTxt");
    auto* nameTxt = nameObj ? nameObj->getComponent<engine::Text>() : nullptr;
    auto* scoreTxt = scoreObj ? scoreObj->getComponent<engine::Text>() : nullptr;
    if (nameTxt) nameTxt->text = std::to_string(score.position) + ". " + score.username;
    if (scoreTxt) scoreTxt->text = Helpers::formatNumber(static_cast<float>(score.score));
    if (score.position == highscores.highScoreModel.current_rank) {
        const engine::Color yellow{254.0f / 255, 221.0f / 255, 30.0f / 255, 1};
        if (nameTxt) nameTxt->color = yellow;
        if (scoreTxt) scoreTxt->color = yellow;
    }
    // Odd positions take `rowTints[1]`, even ones `rowTints[0]`; a tint with zero alpha means the
    // row keeps its own colour.
    const engine::Color& tint = rowTints[score.position & 1];
    if (auto* image = row.getComponent<engine::Image>(); image && tint.a > 0) image->color = tint;
    row.setActive(true);
    // Placing by index is what makes prepending work: two new rows go to 0 and 1, and the row that
    // was first moves to 2.
    row.transform.setSiblingIndex(static_cast<int>(index));
}

void HighscoreScript::scrollToPosition(int64_t position) {
    if (highScoreScroll) highScoreScroll->movementType = MovementType::Clamped;
    if (highScoresContent)
        highScoresContent->transform.setLocalPosition(
            {0, (HighScoreRowHeight + 16) * static_cast<float>(position), 0});
}

void HighscoreScript::update() {
    if (input().getKeyDown(engine::Key::Escape)) onBackPress();
    if (!highScoreScroll) return;
    // 0 is the bottom of the list and 1 the top. This is tested in each update, so a list resting
    // at an end relies on `canLoadMore` to avoid repeated requests.
    float position = highScoreScroll->verticalNormalizedPosition();
    if (position <= 0)
        onHighscoreReachEnd();
    else if (position >= 1)
        onHighscoreReachTop();
}

void HighscoreScript::onPostRender() {
    // Paging reopens only here, after a render, so the new rows have been through a frame before
    // the scroll position can ask for more.
    if (!isLoading) canLoadMore = true;
    if (changeScrollType) {
        changeScrollType = false;
        if (highScoreScroll) highScoreScroll->movementType = MovementType::Elastic;
    }
}

void HighscoreScript::onHighscoreReachEnd() {
    if (!canLoadMore) return;
    // Both flags change before the routine starts; with `canLoadMore` alone, the next render would
    // set it again during the load.
    isLoading = true;
    canLoadMore = false;
    startRoutine(highscores.getNextPage([this](const HighScoresModel& s) { onLoadedMore(s); },
                                        [this](const Models::ErrorModel& e) { pageError(e); }));
}

void HighscoreScript::onLoadedMore(const HighScoresModel& newScores) {
    isLoading = false;
    size_t n = newScores.highscores.size();
    if (n == 0) return;
    size_t count = highscores.highScoreModel.highscores.size();
    // Counts on the new page already being at the end of the stored list: with 30 rows after a
    // page of 10, it draws indexes 20 to 29.
    renderHighScoreRows(count - n, count);
}

void HighscoreScript::onHighscoreReachTop() {
    if (!canLoadMore) return;
    isLoading = true;
    canLoadMore = false;
    startRoutine(highscores.getPrevPage([this](const HighScoresModel& s) { onLoadedMoreTop(s); },
                                        [this](const Models::ErrorModel& e) { pageError(e); }));
}

void HighscoreScript::onLoadedMoreTop(const HighScoresModel& newScores) {
    isLoading = false;
    size_t n = newScores.highscores.size();
    if (n == 0) return;
    // Asks `onPostRender` to bring back elastic movement after one frame; until then the scroll is
    // clamped for the jump below.
    changeScrollType = true;
    renderHighScoreRows(0, n);
    if (highScoreScroll) highScoreScroll->movementType = MovementType::Clamped;
    // The n new rows push the old ones down, so the content moves by n rows to keep the player
    // near the same place.
    scrollToPosition(static_cast<int64_t>(n));
}

void HighscoreScript::updateTime() {
    PelkoJump::TimeSpan left = Models::Game::seasonEnd();
    // At zero the repeat stops, but the text is still written once more, so the display ends on
    // the zero value.
    if (left == PelkoJump::TimeSpan{}) cancelInvoke("updateTime");
    if (time) time->text = Helpers::getHoursFormat(left);
}

void HighscoreScript::onBackPress() {
    scenes().loadScene(settings().getInt("lastlevel"));
}
