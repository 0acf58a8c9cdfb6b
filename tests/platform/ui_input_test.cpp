// The UI layer on a real engine with the headless backends: clicks, handlers that add up,
// blocking and canvas order, keyboard focus, sibling order, the vertical layout and text
// measurement.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/ui.h"

using namespace engine;

namespace {

class UiTest : public ::testing::Test {
  public:
    Engine eng;
    std::vector<std::string> clicks;
    GameObject* root = nullptr;

    void SetUp() override {
        eng.addSystem(Phase::Poll, eng.provide(std::make_unique<UiInputSystem>()));
        renderWorld(eng).setScreen(540, 960);
    }

    // Builds scene 0 with `build` and runs its first frame.
    void load(std::function<void(Scene&)> build) {
        eng.scenes().registerScene(0, "ui", [this, build](Scene& s) {
            root = &s.createObject("Canvas");
            root->addComponent<Canvas>();
            build(s);
        });
        eng.scenes().loadScene(0);
        frame();
    }
    void frame() { eng.frame(1.0f / 60); }

    GameObject& box(Scene& s, GameObject& parent, const char* name, Vec2 centre, Vec2 size) {
        GameObject& o = s.createObject(name, &parent);
        auto& r = o.addComponent<RectTransform>();
        r.anchorMin = r.anchorMax = {0, 0};
        r.offset = centre;
        r.size = size;
        return o;
    }
    Button& button(Scene& s, GameObject& parent, const char* name, Vec2 centre,
                   Vec2 size = {100, 60}) {
        GameObject& o = box(s, parent, name, centre, size);
        o.addComponent<Image>();
        auto& b = o.addComponent<Button>();
        std::string label = name;
        b.onClick.addListener([this, label] { clicks.push_back(label); });
        return b;
    }
    void click(Vec2 at) {
        eng.input().pressButton(0, at);
        frame();
        eng.input().releaseButton(0, at);
        frame();
    }
    void key(Key k) {
        eng.input().pressKey(k);
        frame();
        eng.input().releaseKey(k);
        frame();
    }
};

TEST_F(UiTest, HandlersAddUpAndAClickNeedsDownAndUpOnTheSameButton) {
    Button* a = nullptr;
    load([&](Scene& s) {
        a = &button(s, *root, "a", {100, 100});
        button(s, *root, "b", {300, 100});
    });
    int second = 0;
    a->onClick.addListener([&] {
        ++second;
        // Added during a click: runs from the next click on.
        a->onClick.addListener([&] { ++second; });
    });
    click({100, 100});
    EXPECT_EQ(clicks, std::vector<std::string>{"a"});
    EXPECT_EQ(second, 1);
    click({100, 100});
    EXPECT_EQ(second, 3);  // the first added handler twice: itself and the one it added

    // Down on a, up on b: neither clicks. Down on b, up outside: no click.
    clicks.clear();
    eng.input().pressButton(0, {100, 100});
    frame();
    EXPECT_TRUE(a->isPressed());
    eng.input().moveMouse({300, 100});
    EXPECT_FALSE(a->isPressed());  // pointer slid off: the pressed look goes
    eng.input().releaseButton(0, {300, 100});
    frame();
    eng.input().pressButton(0, {300, 100});
    frame();
    eng.input().releaseButton(0, {500, 500});
    frame();
    EXPECT_TRUE(clicks.empty());

    a->interactable = false;
    click({100, 100});
    EXPECT_TRUE(clicks.empty());
}

TEST_F(UiTest, WhatLiesAboveTakesThePress) {
    struct Case {
        const char* name;
        std::function<void(UiTest&, Scene&)> cover;  // something over button "under"
        bool reachesButton;
    };
    const Case cases[] = {
        {"nothing", [](UiTest&, Scene&) {}, true},
        {"a blocking panel",
         [](UiTest& t, Scene& s) {
             t.box(s, *t.root, "panel", {270, 480}, {540, 960})
                 .addComponent<Image>()
                 .raycastTarget = true;
         },
         false},
        {"an invisible blocker",
         [](UiTest& t, Scene& s) {
             auto& img = t.box(s, *t.root, "panel", {270, 480}, {540, 960}).addComponent<Image>();
             img.raycastTarget = true;
             img.enabled = false;
         },
         false},
        {"a picture that does not block",
         [](UiTest& t, Scene& s) {
             t.box(s, *t.root, "picture", {270, 480}, {540, 960}).addComponent<Image>();
         },
         true},
        {"an inactive blocker",
         [](UiTest& t, Scene& s) {
             auto& o = t.box(s, *t.root, "panel", {270, 480}, {540, 960});
             o.addComponent<Image>().raycastTarget = true;
             o.setActive(false);
         },
         true},
        {"a canvas with a higher order, created first",
         [](UiTest& t, Scene& s) {
             // Created before the button's canvas would be drawn below it, but the order wins.
             GameObject& top = s.createObject("Overlay");
             top.addComponent<Canvas>().sortingOrder = 10;
             t.button(s, top, "over", {270, 480}, {400, 400});
         },
         false},
        {"a canvas with a lower order",
         [](UiTest& t, Scene& s) {
             GameObject& low = s.createObject("Below");
             low.addComponent<Canvas>().sortingOrder = -1;
             t.button(s, low, "below", {270, 480}, {400, 400});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clicks.clear();
        eng.scenes().registerScene(0, "ui", [this, &c](Scene& s) {
            GameObject& under = s.createObject("Canvas");
            under.addComponent<Canvas>();
            root = &under;
            button(s, under, "under", {270, 480});
            c.cover(*this, s);
        });
        eng.scenes().loadScene(0);
        frame();
        eng.input().pressButton(0, {270, 480});
        frame();
        // A press the UI took never reaches game code: nothing beneath an overlay reacts.
        bool taken = uiInput(eng)->pointerTaken();
        EXPECT_FALSE(eng.input().getMouseButtonDown(0));
        eng.input().releaseButton(0, {270, 480});
        frame();
        EXPECT_EQ(clicks.size() == 1 && clicks[0] == "under", c.reachesButton);
        EXPECT_TRUE(taken);
    }
    // A press on bare screen is the game's.
    eng.input().pressButton(0, {5, 955});
    frame();
    EXPECT_FALSE(uiInput(eng)->pointerTaken());
}

TEST_F(UiTest, TabMovesTheFocusOverReachableButtonsAndReturnPressesIt) {
    GameObject* dialog = nullptr;
    Button* c = nullptr;
    load([&](Scene& s) {
        button(s, *root, "a", {100, 800});
        button(s, *root, "b", {100, 600});
        c = &button(s, *root, "c", {100, 400});
        GameObject& off = button(s, *root, "hidden", {100, 200}).gameObject();
        off.setActive(false);
        GameObject& top = s.createObject("Dialog");
        top.addComponent<Canvas>().sortingOrder = 5;
        dialog = &top;
        box(s, top, "backdrop", {270, 480}, {540, 960}).addComponent<Image>().raycastTarget = true;
        button(s, top, "ok", {400, 480});
        top.setActive(false);
    });
    key(Key::Return);  // no focus yet: nothing
    EXPECT_TRUE(clicks.empty());
    key(Key::Tab);
    key(Key::Tab);
    key(Key::Return);
    key(Key::Tab);
    key(Key::Tab);  // wraps past the last reachable button
    key(Key::Return);
    EXPECT_EQ(clicks, (std::vector<std::string>{"b", "a"}));

    // A modal dialog: the focused button beneath no longer takes Return, Tab stays inside.
    clicks.clear();
    dialog->setActive(true);
    key(Key::Return);
    EXPECT_TRUE(clicks.empty());
    key(Key::Tab);
    key(Key::Return);
    key(Key::Tab);
    key(Key::Return);
    EXPECT_EQ(clicks, (std::vector<std::string>{"ok", "ok"}));

    // A focused button that goes leaves no focus behind.
    dialog->setActive(false);
    uiInput(eng)->setFocus(c);
    eng.destroy(c->gameObject());
    frame();
    EXPECT_EQ(uiInput(eng)->focused(), nullptr);
    key(Key::Return);
    EXPECT_EQ(clicks.size(), 2u);
}

TEST_F(UiTest, TheLaterSiblingIsOnTop) {
    Button *first = nullptr, *second = nullptr;
    load([&](Scene& s) {
        first = &button(s, *root, "first", {270, 480});
        second = &button(s, *root, "second", {270, 480});
    });
    click({270, 480});
    first->transform().setAsLastSibling();
    EXPECT_EQ(first->transform().getSiblingIndex(), 1);
    click({270, 480});
    second->transform().setSiblingIndex(5);  // past the end: last
    EXPECT_EQ(second->transform().getSiblingIndex(), 1);
    click({270, 480});
    EXPECT_EQ(clicks, (std::vector<std::string>{"second", "first", "second"}));
}

TEST_F(UiTest, VerticalLayoutStacksActiveChildrenFromTheTop) {
    GameObject *a = nullptr, *b = nullptr, *c = nullptr, *column = nullptr;
    load([&](Scene& s) {
        column = &box(s, *root, "column", {270, 480}, {300, 600});
        auto& layout = column->addComponent<VerticalLayout>();
        layout.spacing = 10;
        layout.paddingTop = 20;
        a = &box(s, *column, "a", {}, {200, 100});
        b = &box(s, *column, "b", {}, {200, 50});
        c = &box(s, *column, "c", {}, {200, 80});
        c->getComponent<RectTransform>()->anchorMin = {0.5f, 0.5f};
        c->getComponent<RectTransform>()->anchorMax = {0.5f, 0.5f};
    });
    auto rectOf = [](GameObject* o) { return o->getComponent<RectTransform>()->screenRect(); };
    // The column spans y 180..780; the stack starts 20 below its top.
    EXPECT_FLOAT_EQ(rectOf(a).y, 780 - 20 - 100);
    EXPECT_FLOAT_EQ(rectOf(b).y, 660 - 10 - 50);
    EXPECT_FLOAT_EQ(rectOf(c).y, 600 - 10 - 80);
    EXPECT_FLOAT_EQ(rectOf(c).x, 270 - 100);  // horizontal placement as anchored
    EXPECT_FLOAT_EQ(rectOf(a).x, 120 - 100);
    b->setActive(false);
    EXPECT_FLOAT_EQ(rectOf(c).y, 660 - 10 - 80);
    column->getComponent<VerticalLayout>()->centerVertically = true;
    // a and c with one gap: 190 high, centred on 480.
    EXPECT_FLOAT_EQ(rectOf(a).y + rectOf(a).height, 480 + 95);
    EXPECT_FLOAT_EQ(rectOf(c).y, 480 - 95);
    // On a screen twice as tall everything doubles.
    renderWorld(eng).setScreen(1080, 1920);
    EXPECT_FLOAT_EQ(rectOf(c).y, 960 - 190);
}

TEST(TextMeasure, WrapsAtSpacesAndCountsLines) {
    Vec2 one = builtinTextSize("Play", 40, false);
    Vec2 bold = builtinTextSize("Play", 40, true);
    EXPECT_GT(one.x, 60);
    EXPECT_LT(one.x, 110);
    EXPECT_GT(bold.x, one.x);
    Vec2 two = builtinTextSize("Play\nPlay", 40, false);
    EXPECT_FLOAT_EQ(two.x, one.x);
    EXPECT_GT(two.y, 1.9f * one.y);
    std::string sentence = "Please try again later, the connection was lost.";
    Vec2 wide = builtinTextSize(sentence, 30, false);
    Vec2 wrapped = builtinTextSize(sentence, 30, false, 250);
    EXPECT_LE(wrapped.x, 250);
    EXPECT_GE(wrapped.y, 3 * builtinTextSize("P", 30, false).y - 1);
    EXPECT_GT(wide.x, 600);
    // A word longer than the width stays whole on its line.
    EXPECT_GT(builtinTextSize("Unbreakable", 30, false, 40).x, 40);
    Engine eng;
    EXPECT_EQ(measureText(eng, sentence, 30, false, 250), wrapped);
}

}  // namespace
