#include <gtest/gtest.h>

#include <cmath>

#include "UiTestScreen.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "support/TestMain.h"

using namespace platform::ui;

namespace {

using Screen = vdtest::UiTestScreen;

}  // namespace

TEST(View, FrameBoundsAndCenterFollowTheSize) {
    auto v = std::make_shared<View>(Rect(10, 20, 100, 50));
    EXPECT_EQ(v->center(), Point(60, 45));
    EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
    // The centre is set after the size, as the screens do.
    v->setFrame(Rect(0, 0, 60, 60));
    v->setCenter(Point(100, 200));
    EXPECT_EQ(v->frame(), Rect(70, 170, 60, 60));
    // A transform leaves the (untransformed) frame and centre alone.
    v->setTransform(AffineTransform::makeRotation(-M_PI / 2));
    EXPECT_EQ(v->center(), Point(100, 200));
    EXPECT_EQ(v->frame(), Rect(70, 170, 60, 60));
    v->setTransform(AffineTransform::makeScale(1.0, 2.0));
    Rect t = v->transformedFrame();
    EXPECT_DOUBLE_EQ(t.height(), 120);
    EXPECT_DOUBLE_EQ(t.midY(), 200);
}

TEST(View, AddingAnExistingSubviewMovesItToTheTopAndZOrdersSiblings) {
    auto p = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    p->addSubview(a);
    p->addSubview(b);
    p->addSubview(c);
    p->addSubview(a);
    ASSERT_EQ(p->subviews().size(), 3u);
    EXPECT_EQ(p->subviews().back(), a);
    EXPECT_EQ(p->subviews().front(), b);
    // zPosition wins over subview order; ties keep the order.
    b->setZPosition(10001);
    auto order = p->subviewsInDrawingOrder();
    EXPECT_EQ(order.back(), b);
    EXPECT_EQ(order[0], c);
    EXPECT_EQ(order[1], a);
    // Moving a view to another parent takes it out of the first.
    auto q = std::make_shared<View>();
    q->addSubview(c);
    EXPECT_EQ(p->subviews().size(), 2u);
    EXPECT_EQ(c->superview(), q);
    c->removeFromSuperview();
    EXPECT_EQ(c->superview(), nullptr);
    c->removeFromSuperview();  // twice is harmless
}

TEST(View, SubviewsDoNotKeepTheirParentAlive) {
    std::weak_ptr<View> weakParent;
    auto child = std::make_shared<View>();
    {
        auto p = std::make_shared<View>();
        p->addSubview(child);
        weakParent = p;
    }
    EXPECT_TRUE(weakParent.expired());
    EXPECT_EQ(child->superview(), nullptr);
}

TEST(View, HitTestingHonoursTransformsHiddenAlphaAndInteraction) {
    auto root = std::make_shared<View>(Rect(0, 0, 400, 400));
    // A 200 x 40 slider-like bar rotated by -pi/2 about its centre (200, 200):
    // it then covers x 180..220, y 100..300.
    auto bar = std::make_shared<View>(Rect(0, 0, 200, 40));
    bar->setCenter(Point(200, 200));
    bar->setTransform(AffineTransform::makeRotation(-M_PI / 2));
    root->addSubview(bar);
    EXPECT_EQ(root->hitTest(Point(200, 120)), bar);
    EXPECT_EQ(root->hitTest(Point(120, 200)), root);  // inside the unrotated frame only
    // Points convert through the rotation: the top end is the bar's right end.
    Point local = bar->convertPointFromView(Point(200, 110), nullptr);
    EXPECT_NEAR(local.x, 190, 1e-9);
    EXPECT_NEAR(local.y, 20, 1e-9);

    struct Case {
        const char* what;
        std::function<void(View&)> change;
        bool hit;
    } cases[] = {
        {"visible", [](View&) {}, true},
        {"hidden", [](View& v) { v.setHidden(true); }, false},
        {"alpha 0", [](View& v) { v.setAlpha(0.0); }, false},
        {"alpha 0.5", [](View& v) { v.setAlpha(0.5); }, true},
        {"no interaction", [](View& v) { v.setUserInteractionEnabled(false); }, false},
    };
    for (auto& c : cases) {
        auto v = std::make_shared<View>(Rect(10, 10, 50, 50));
        root->addSubview(v);
        c.change(*v);
        EXPECT_EQ(root->hitTest(Point(30, 30)) == v, c.hit) << c.what;
        v->removeFromSuperview();
    }
    // Image views and labels take no touches by default; the view under them does.
    auto under = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto iv = std::make_shared<ImageView>(Rect(0, 0, 100, 100));
    root->addSubview(under);
    root->addSubview(iv);
    EXPECT_EQ(root->hitTest(Point(50, 50)), under);
    // A higher zPosition is hit first, whatever the subview order.
    under->setZPosition(5);
    auto top = std::make_shared<View>(Rect(0, 0, 100, 100));
    root->addSubview(top);
    EXPECT_EQ(root->hitTest(Point(50, 50)), under);
}

TEST(View, SetNeedsDisplayIsMergedPerRefresh) {
    Screen s;
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    s.root->addSubview(v);
    s.ui.settle();
    int before = v->drawCount();
    int refreshes = s.window.refreshCount();
    v->setNeedsDisplay();
    v->setNeedsDisplay();
    v->setBackgroundColor(Color::red());
    s.loop.loop().runPending();
    EXPECT_EQ(v->drawCount(), before + 1);
    EXPECT_EQ(s.window.refreshCount(), refreshes + 1);
    s.loop.loop().runPending();
    EXPECT_EQ(v->drawCount(), before + 1);  // nothing new: no redraw
}

TEST(Color, NamedConstructorsMatchUIKit) {
    EXPECT_EQ(Color::white(), Color(1, 1, 1, 1));
    EXPECT_TRUE(Color::clear().isClear());
    EXPECT_EQ(Color::colorWithRed(0.5, 0.25, 1.0, 0.5).argb32(), 0x80804000u | 0xffu);
    EXPECT_EQ(Color::systemBlue().argb32(), 0xff007affu);
    EXPECT_EQ(Color::gray().withAlpha(0.0).a, 0.0f);
}
