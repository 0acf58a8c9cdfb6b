#pragma once
// The leaderboard's controller (scene 4), a screen with the signed-in player: the season's
// prize and a countdown to its end, the leading block, and the paged list on a scroll view
// that opens at the player's rank and grows by whole pages at either end. Pages are asked for
// only after a rendered frame (the after-render step), one at a time; a failed page stops the
// paging for as long as the screen lives.
#include <cstdint>

#include "platform/scene.h"
#include "platform/ui.h"
#include "screens/generic_scene.h"
#include "service/high_scores.h"

class HighscoreScript : public GenericScene {
  public:
    Models::HighScores highscores;
    // Scene data.
    engine::ScrollRect* highScoreScroll = nullptr;
    engine::GameObject* highScoresContent = nullptr;
    engine::GameObject* top3Content = nullptr;
    engine::Template HighScoreRow;
    float HighScoreRowHeight = 0;  // the height of the row template's rect
    engine::Text* prize = nullptr;
    engine::Text* time = nullptr;
    // Two tints for the rows' backgrounds, by the parity of their rank (alpha 0: untinted).
    engine::Color rowTints[2] = {{1, 1, 1, 0}, {1, 1, 1, 0}};

    bool isLoading = false;
    bool canLoadMore = false;
    bool changeScrollType = false;

    void start() override;
    void update() override;
    void onPostRender() override;

    void onBackPress();

  protected:
    void onReady() override {}

  private:
    void getHighScore();
    void onHighscores(const Models::ResponseModel<Models::HighScoresModel>& scores);
    void renderTopScores();
    void renderHighScoreRows(size_t startIndex, size_t endIndex);
    void instantiateRow(engine::GameObject* parent, const Models::HighScoreModel& score,
                        size_t index);
    void scrollToPosition(int64_t position);
    void onHighscoreReachEnd();
    void onHighscoreReachTop();
    void onLoadedMore(const Models::HighScoresModel& newScores);
    void onLoadedMoreTop(const Models::HighScoresModel& newScores);
    void updateTime();
    void pageError(const Models::ErrorModel& error) { onRequestError(error); }
};
