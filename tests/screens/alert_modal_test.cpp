// The alert dialog on the game's own dialog templates: what show fills, which buttons work,
// handlers that add up, and the presenter's one-at-a-time, hide-then-act binding.
#include "screens/alert_modal.h"

#include <gtest/gtest.h>

#include "screens/alert_presenter.h"
#include "screens/session.h"
#include "service/constants.h"
#include "tests/harness/game_harness.h"
#include "tests/screens/screens_fixture.h"

using namespace screens_test;

namespace {

class AlertModalTest : public ::testing::Test {
  protected:
    harness::GameHarness h;
    engine::GameObject* root = nullptr;
    AlertModal* modal = nullptr;

    void build(AlertKind kind) {
        h.engine().scenes().registerScene(7, "dialog", [this, kind](engine::Scene& s) {
            s.createObject("Main Camera");
            root = &s.instantiate(AlertPresenter::templates[static_cast<size_t>(kind)], {});
            modal = root->getComponent<AlertModal>();
        });
        h.loadScene(7);
        h.frame();
        ASSERT_NE(modal, nullptr);
    }
    engine::GameObject* at(const char* path) { return root->child(path); }
    bool active(const char* path) { return at(path) && at(path)->activeInHierarchy(); }
    std::string text(const char* path) { return at(path)->getComponent<engine::Text>()->text; }
    size_t handlers(const char* path) {
        return at(path)->getComponent<engine::Button>()->onClick.listenerCount();
    }
    void click(const char* path) {
        h.tapUi(std::string("AlertDialog/") + path);
        h.frame(2);
    }
};

TEST_F(AlertModalTest, HiddenUntilShownThenFilledAndShownAsAsked) {
    build(AlertKind::WithTitle);
    EXPECT_FALSE(root->activeSelf());
    std::string before = text("alertPanel/buttonPanel/okBut");
    int cancels = 0, submits = 0;
    modal->show(
        "Sorry!", "Please try again.", "Quit", std::nullopt, [&] { ++cancels; }, [&] { ++submits; },
        nullptr, false, false);
    EXPECT_TRUE(root->activeSelf());
    EXPECT_EQ(text("alertPanel/titleTxt"), "Sorry!");
    EXPECT_EQ(text("alertPanel/descriptionTxt"), "Please try again.");
    EXPECT_EQ(text("alertPanel/buttonPanel/cancelBut"), "Quit");
    // No submit text: the confirm button keeps the scene's label and gets no handler.
    EXPECT_EQ(text("alertPanel/buttonPanel/okBut"), before);
    EXPECT_EQ(handlers("alertPanel/buttonPanel/okBut"), 0u);
    click("alertPanel/buttonPanel/cancelBut");
    EXPECT_EQ(cancels, 1);
    // A press does not close the dialog by itself; the close button without an action is
    // harmless.
    EXPECT_TRUE(root->activeSelf());
    click("alertPanel/closeBut");
    EXPECT_TRUE(root->activeSelf());
    // The token buttons were not asked for: no handlers, and the scene keeps them hidden.
    EXPECT_EQ(handlers("alertPanel/buttonPanel/freePlayBtn"), 0u);
    EXPECT_FALSE(active("alertPanel/buttonPanel/freePlayBtn"));

    // Shown again: handlers add up, so cancel runs once per show that added it.
    modal->show(
        std::nullopt, "Again", "Quit", "Retry", [&] { ++cancels; }, [&] { ++submits; }, nullptr,
        true, false);
    EXPECT_EQ(text("alertPanel/titleTxt"), "Sorry!");  // no title given: left as it was
    EXPECT_FALSE(active("alertPanel/closeBut"));
    click("alertPanel/buttonPanel/cancelBut");
    EXPECT_EQ(cancels, 3);
    click("alertPanel/buttonPanel/okBut");
    EXPECT_EQ(submits, 1);
    modal->hide();
    EXPECT_FALSE(root->activeSelf());
}

TEST_F(AlertModalTest, DialogsWithoutTitleOrCancelAndTheTokenButtons) {
    build(AlertKind::NoTitle);
    EXPECT_EQ(at("alertPanel/titleTxt"), nullptr);
    int closes = 0;
    modal->show(
        "ignored", "Message", std::nullopt, "OK", nullptr, nullptr, [&] { ++closes; }, false, true);
    EXPECT_EQ(text("alertPanel/descriptionTxt"), "Message");
    // Without a cancel text the cancel button is found by its path and hidden.
    EXPECT_FALSE(active("alertPanel/buttonPanel/cancelBut"));
    click("alertPanel/closeBut");
    EXPECT_EQ(closes, 1);
    click("alertPanel/buttonPanel/okBut");  // an absent action does nothing

    build(AlertKind::NotEnoughTokens);
    int free = 0, tokens = 0;
    modal->show(
        "Sorry!", "No tokens", "Quit", std::nullopt, nullptr, nullptr, nullptr, false, false, true,
        [&] { ++free; }, [&] { ++tokens; });
    click("alertPanel/buttonPanel/freePlayBtn");
    click("alertPanel/buttonPanel/getTokensBtn");
    click("alertPanel/buttonPanel/getTokensBtn");
    EXPECT_EQ(free, 1);
    EXPECT_EQ(tokens, 2);
}

TEST_F(AlertModalTest, PracticeButtonStartsARun) {
    build(AlertKind::WithTitle);
    GamePlayScript::practice = false;
    modal->PracticeBtn();
    h.frame();
    EXPECT_EQ(h.engine().scenes().activeSceneIndex(), PelkoJump::Constants::GAME_SCENE);
    EXPECT_FALSE(GamePlayScript::practice);
}

class PresenterTest : public ScreensFixture {
  protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        h.loadScene(PelkoJump::Constants::TUTORIAL_SCENE);
        h.frame();
    }
    AlertRequest request(const char* description, int* cancels, int* submits) {
        AlertRequest r;
        r.title = "Sorry!";
        r.description = description;
        r.cancel = "Quit";
        r.submit = "Retry";
        r.onCancel = [cancels] { ++*cancels; };
        r.onSubmit = [submits, this] {
            ++*submits;
            // The dialog is already hidden when the action runs.
            hiddenWhenActing = !dialogShowing();
        };
        return r;
    }
    bool hiddenWhenActing = false;
};

TEST_F(PresenterTest, OneDialogAtATimeHiddenBeforeTheActionRuns) {
    int cancels = 0, submits = 0;
    presenter().present(request("first", &cancels, &submits));
    presenter().present(request("second", &cancels, &submits));
    h.frame();
    EXPECT_EQ(textAt("AlertDialog/alertPanel/descriptionTxt"), "second");
    int dialogs = 0;
    for (auto& o : h.engine().scenes().activeScene()->objects())
        if (o->name() == "AlertDialog") ++dialogs;
    EXPECT_EQ(dialogs, 1);

    press(kOk);
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(hiddenWhenActing);
    EXPECT_FALSE(dialogShowing());
    EXPECT_EQ(presenter().current(), nullptr);

    // Return answers the dialog: the keyboard starts on its confirm button.
    presenter().present(request("third", &cancels, &submits));
    h.tapKey(engine::Key::Return);
    h.frame(2);
    EXPECT_EQ(submits, 2);
    EXPECT_FALSE(dialogShowing());
}

TEST_F(PresenterTest, ARequestMadeAsTheScreenGoesShowsOnTheNext) {
    int cancels = 0, submits = 0;
    h.loadScene(PelkoJump::Constants::HOME_SCENE);
    presenter().present(request("later", &cancels, &submits));
    EXPECT_FALSE(dialogShowing());
    h.frame();
    EXPECT_EQ(h.engine().scenes().activeSceneIndex(), PelkoJump::Constants::HOME_SCENE);
    EXPECT_EQ(textAt("AlertDialog/alertPanel/descriptionTxt"), "later");
    // A dialog goes with its screen.
    h.loadScene(PelkoJump::Constants::TUTORIAL_SCENE);
    h.frame();
    EXPECT_FALSE(dialogShowing());
    EXPECT_EQ(presenter().current(), nullptr);
}

}  // namespace
