// The scroll view on a real engine with the UI input routing: rows stacked at their height
// plus the spacing, the normalised position, dragging with inertia, clamped and elastic ends,
// wheel and keys, clipping of what can be pressed, and the rows in view.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/ui.h"
#include "tests/harness/allocation_counter.h"

using namespace engine;

namespace {

// Drives a scrolling list through real engine frames and checks where its rows land and which of
// them take a press. The fixture adds the UI input routing, and load then builds a canvas, a
// viewport and a stack of button rows and keeps pointers to the live scroll view and its content.
// Tests feed pointer, wheel or key input and must run a frame before reading offsets or row
// rectangles, since the frame applies the input and the layout. Loading comes first in each test,
// and after an unload the stored pointers may not be used until the next load sets them.
constexpr float kRow = 80;                // row height, reference pixels
constexpr Rect kView{70, 180, 400, 600};  // the viewport on the 540 × 960 screen

class ScrollTest : public ::testing::Test {
  public:
    Engine eng;
    ScrollRect* scroll = nullptr;
    GameObject* content = nullptr;
    // Row indices in the order their buttons fired; load does not empty it.
    std::vector<int> clicks;

    void SetUp() override {
        eng.addSystem(Phase::Poll, eng.provide(std::make_unique<UiInputSystem>()));
        // At this size a reference pixel equals a screen pixel, so the tests compare kRow directly
        // with screen rectangles.
        renderWorld(eng).setScreen(540, 960);
    }

    // Registers a builder under scene 0 and runs it, so scroll and content are replaced on each
    // call. Rows and type are captured by value because the builder is stored beyond this
    // statement.
    void load(int rows, ScrollRect::MovementType type = ScrollRect::MovementType::Elastic) {
        eng.scenes().registerScene(0, "scroll", [this, rows, type](Scene& s) {
            GameObject& root = s.createObject("Canvas");
            root.addComponent<Canvas>();
            GameObject& view = s.createObject("view", &root);
            auto& r = view.addComponent<RectTransform>();
            // With anchors and pivot at the lower left corner, the offset is the viewport's own
            // lower left corner on the screen.
            r.anchorMin = r.anchorMax = r.pivot = {0, 0};
            r.offset = {kView.x, kView.y};
            r.size = {kView.width, kView.height};
            view.addComponent<Image>().raycastTarget = true;
            content = &s.createObject("content", &view);
            content->addComponent<RectTransform>();
            scroll = &view.addComponent<ScrollRect>();
            scroll->content = content;
            scroll->movementType = type;
            for (int i = 0; i < rows; ++i) {
                GameObject& row = s.createObject("row" + std::to_string(i), content);
                auto& rr = row.addComponent<RectTransform>();
                rr.anchorMin.x = 0;
                rr.anchorMax.x = 1;
                // The anchors span the parent's width, so the x size is a difference from it: each
                // row is 20 narrower than the content.
                rr.size = {-20, kRow};
                row.addComponent<Image>();
                row.addComponent<Button>().onClick.addListener([this, i] { clicks.push_back(i); });
            }
        });
        eng.scenes().loadScene(0);
        frame();
    }
    // The time step is fixed, so frame counts stand for durations: 30 frames are half a second of
    // engine time, whatever the real speed.
    void frame(int n = 1) {
        for (int i = 0; i < n; ++i) eng.frame(1.0f / 60);
    }
    // Child order is row order, because load creates the rows in sequence and puts nothing else
    // under the content.
    Rect rowRect(int i) {
        return content->transform.children()[size_t(i)]
            ->gameObject()
            .getComponent<RectTransform>()
            ->screenRect();
    }
    // Presses at `from`, moves by `dy` screen pixels over `steps` frames, releases.
    void drag(Vec2 from, float dy, int steps, bool release = true) {
        Input& in = eng.input();
        in.pressButton(0, from);
        frame();
        // Spreads the movement evenly: 240 pixels over 6 steps is 40 pixels a frame. This pace
        // matters, as the glide after release depends on it.
        for (int i = 1; i <= steps; ++i) {
            in.moveMouse({from.x, from.y + dy * float(i) / float(steps)});
            frame();
        }
        // Without the release the button stays down, so a test can read the offset while the list
        // is held and must release it itself.
        if (release) {
            in.releaseButton(0, {from.x, from.y + dy});
            frame();
        }
    }
    Vec2 centre() const { return {kView.x + kView.width / 2, kView.y + kView.height / 2}; }
};

TEST_F(ScrollTest, RowsStackAtTheirHeightPlusSpacingAndTheNormalisedPositionFollows) {
    load(30);
    // 30 rows of 80 and 29 gaps of 16 give 2864; there is no gap after the last row.
    EXPECT_FLOAT_EQ(scroll->contentHeight(), 30 * kRow + 29 * 16);
    for (int i : {0, 1, 7}) {
        Rect r = rowRect(i);
        // Screen y grows upwards, so later rows have lower tops: row 0 at 780, row 1 at 684, row 7
        // at 108.
        EXPECT_FLOAT_EQ(r.y + r.height, kView.y + kView.height - float(i) * (kRow + 16)) << i;
        EXPECT_FLOAT_EQ(r.height, kRow);
    }
    EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 1);
    scroll->setVerticalNormalizedPosition(0);
    frame();
    EXPECT_FLOAT_EQ(scroll->scrollOffset(), scroll->contentHeight() - kView.height);
    Rect last = rowRect(29);
    EXPECT_NEAR(last.y, kView.y, 1e-3) << "the last row at the bottom";
    EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 0);
    // The content's position is the scroll position, as a screen sets it.
    content->transform.setLocalPosition({0, (kRow + 16) * 3, 0});
    frame();
    EXPECT_NEAR(rowRect(3).y + kRow, kView.y + kView.height, 1e-3);
}

// Three rows take 272 of the 600 high viewport, so there is nothing to scroll, and the position
// reads 0 rather than the 1 of a long list at its top.
TEST_F(ScrollTest, ShortListReadsAsItsEnd) {
    load(3);
    EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 0);
}

TEST_F(ScrollTest, DragMovesTheContentAndItGlidesOnThenStops) {
    // 200 rows are 19184 high, which leaves the glide far from the end, so it stops by slowing
    // down and not at a limit.
    load(200);
    drag(centre(), 240, 6);
    float released = scroll->scrollOffset();
    EXPECT_GT(released, 200);
    EXPECT_GT(scroll->velocity(), 0);
    frame(30);
    float later = scroll->scrollOffset();
    EXPECT_GT(later, released + 50) << "inertia";
    frame(600);
    EXPECT_EQ(scroll->velocity(), 0);
    float rest = scroll->scrollOffset();
    frame(10);
    EXPECT_EQ(scroll->scrollOffset(), rest);
    // Without inertia the content stops where the drag left it.
    scroll->inertia = false;
    drag(centre(), -120, 4);
    float stop = scroll->scrollOffset();
    frame(20);
    EXPECT_EQ(scroll->scrollOffset(), stop);
    EXPECT_NEAR(stop, rest - 120, 1e-3) << "the content follows the pointer";
}

TEST_F(ScrollTest, EndsAreClampedOrElastic) {
    struct Case {
        ScrollRect::MovementType type;
        bool pastTheTop;
    } cases[] = {{ScrollRect::MovementType::Clamped, false},
                 {ScrollRect::MovementType::Elastic, true}};
    for (auto c : cases) {
        SCOPED_TRACE(int(c.type));
        load(50, c.type);
        // Pulled down at the top: past its top only when elastic, by less than the drag.
        drag(centre(), -300, 10, false);
        float held = scroll->scrollOffset();
        EXPECT_GT(scroll->verticalNormalizedPosition(), c.pastTheTop ? 1.0f : 0.999f);
        if (c.pastTheTop) {
            EXPECT_LT(held, -10);
            // The pull was 300 pixels, so a held offset above -292 shows that the elastic end
            // resists the pointer.
            EXPECT_GT(held, -292);
        } else {
            EXPECT_EQ(held, 0);
        }
        eng.input().releaseButton(0, centre());
        frame(90);
        EXPECT_EQ(scroll->scrollOffset(), 0) << "springs back";
        // The same at the end.
        scroll->setVerticalNormalizedPosition(0);
        frame();
        drag(centre(), 300, 10, false);
        if (c.pastTheTop)
            EXPECT_LT(scroll->verticalNormalizedPosition(), 0);
        else
            EXPECT_EQ(scroll->verticalNormalizedPosition(), 0);
        eng.input().releaseButton(0, centre());
        frame(90);
        EXPECT_FLOAT_EQ(scroll->scrollOffset(), scroll->maxOffset());
        eng.scenes().unloadAll();
    }
}

TEST_F(ScrollTest, WheelAndKeysScrollWithinTheEnds) {
    load(40);
    Input& in = eng.input();
    in.moveMouse(centre());
    struct Step {
        std::function<void()> input;
        // The absolute offset after the step, not the change, so the steps depend on their order:
        // 120, 216, 816, 720, 120, 0.
        float offset;
    } steps[] = {
        {[&] { in.scrollWheel(-2); }, 120},  // two notches towards the end
        {[&] { in.pressKey(Key::DownArrow); }, 120 + kRow + 16},
        {[&] { in.pressKey(Key::PageDown); }, 120 + kRow + 16 + kView.height},
        {[&] { in.pressKey(Key::UpArrow); }, 120 + kView.height},
        {[&] { in.pressKey(Key::PageUp); }, 120},
        {[&] { in.scrollWheel(10); }, 0},  // clamped at the top
    };
    for (auto& s : steps) {
        s.input();
        frame();
        // Lets go of whichever key the step pressed, so that it is not still down in the next
        // step.
        for (Key k : {Key::DownArrow, Key::UpArrow, Key::PageDown, Key::PageUp}) in.releaseKey(k);
        EXPECT_FLOAT_EQ(scroll->scrollOffset(), s.offset);
    }
    // The wheel away from the list moves nothing.
    in.moveMouse({10, 10});
    // Scrolls towards the end, where there is room to move; from offset 0 the other direction
    // would be clamped and prove nothing.
    in.scrollWheel(-3);
    frame();
    EXPECT_EQ(scroll->scrollOffset(), 0);
}

TEST_F(ScrollTest, OnlyWhatTheViewportShowsCanBePressedAndADragIsNoClick) {
    load(40);
    auto* ui = uiInput(eng);
    // Row 7 lies below the viewport, where the screen still has room.
    Rect below = rowRect(7);
    ASSERT_LT(below.y + below.height, kView.y);
    Vec2 point{below.x + 10, below.y + below.height / 2};
    // The point must be on the screen, so that the missing hit comes from the viewport's clipping.
    ASSERT_GT(point.y, 0);
    EXPECT_EQ(ui->hitTest(eng, point), nullptr);
    // Row 6 is cut by the viewport's bottom edge: only its visible part takes a press.
    Rect cut = rowRect(6);
    // Row 6 spans 124 to 204 and the viewport starts at 180, so only its top 24 pixels can be
    // pressed.
    ASSERT_LT(cut.y, kView.y);
    ASSERT_GT(cut.y + cut.height, kView.y);
    Button* six = content->transform.children()[6]->gameObject().getComponent<Button>();
    EXPECT_EQ(ui->hitTest(eng, {cut.x + 10, kView.y + 2}), six);
    EXPECT_EQ(ui->hitTest(eng, {cut.x + 10, kView.y - 2}), nullptr);
    // A tap clicks a row; a drag that starts on it does not.
    Rect r0 = rowRect(0);
    Vec2 at{r0.x + 20, r0.y + r0.height / 2};
    eng.input().pressButton(0, at);
    frame();
    eng.input().releaseButton(0, at);
    frame();
    EXPECT_EQ(clicks, std::vector<int>{0});
    // The content follows the pointer, so the release still falls on row 0; it is the movement
    // that keeps it from being a click.
    drag(at, 40, 4);
    EXPECT_EQ(clicks, std::vector<int>{0});
}

TEST_F(ScrollTest, OnlyRowsInViewAreVisitedWhateverTheLength) {
    for (int rows : {20, 10000}) {
        SCOPED_TRACE(rows);
        load(rows);
        scroll->setVerticalNormalizedPosition(0.5f);
        frame();
        ScrollRect::Range r = scroll->visibleRows();
        // Last is exclusive. With 20 rows, half way is offset 652 and the view covers 652 to 1252:
        // row 6 ends at 656 and row 13 starts at 1248, so rows 6 to 13 show, eight in all. The
        // same bound for 10000 rows shows that the count does not grow with the list.
        EXPECT_LE(r.last - r.first, 8u) << "600 high at 96 a row";
        EXPECT_GE(r.last - r.first, 6u);
        ScrollRect::Range seen = visibleChildren(*content);
        EXPECT_EQ(seen.first, r.first);
        EXPECT_EQ(seen.last, r.last);
        for (size_t i = r.first; i < r.last; ++i) {
            Rect row = rowRect(int(i));
            EXPECT_TRUE(row.y < kView.y + kView.height && row.y + row.height > kView.y) << i;
        }
        eng.scenes().unloadAll();
    }
}

TEST_F(ScrollTest, DraggingAndGlidingAllocateNothing) {
    load(1000);
    drag(centre(), 100, 4);  // the first press sizes the routing's lists
    frame(200);
    // Counted only after a full drag and glide, so that buffers which grow on first use are left
    // out of the difference.
    long before = harness::allocationCount();
    drag(centre(), 200, 10);
    frame(60);
    drag(centre(), -400, 10);
    frame(60);
    eng.input().scrollWheel(-1);
    frame();
    EXPECT_EQ(harness::allocationCount() - before, 0);
}

}  // namespace
