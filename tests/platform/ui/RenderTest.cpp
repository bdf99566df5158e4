/*
 * Checks text measuring, images and view drawing by their results: several tests render a view off
 * screen and read single pixels back. Colour channels are fractions of 1, so expected byte values
 * appear divided by 255. The font tests tie measureText to what a label really draws, the image
 * tests cover byte layouts, shared memory and template symbols, and the render test follows one
 * view through content modes, clipping and borders. The last test is the only one with a main loop
 * and a window, and sends taps through them to a controller.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/TestMain.h"

using namespace platform::ui;

TEST(Font, OneTableMapsTheApplicationsNames) {
    struct Case {
        const char* name;
        // `known` tells a mapped name from a fallback: "Nonesuch" still gets the DejaVu Sans
        // family, with `known` false.
        bool bold, known;
    } cases[] = {{"helveticaNeue", false, true},
                 {"helveticaNeue-Bold", true, true},
                 {"HelveticaNeue-Bold", true, true},
                 {"system-Bold", true, true},
                 {"Nonesuch", false, false}};
    for (auto& c : cases) {
        FontFace f = fontFaceFor(c.name);
        EXPECT_EQ(f.family, "DejaVu Sans") << c.name;
        EXPECT_EQ(f.bold, c.bold) << c.name;
        EXPECT_EQ(f.known, c.known) << c.name;
    }
    EXPECT_TRUE(Font::boldSystemFont(13).bold);
    EXPECT_TRUE(Font::withName("helveticaNeue-Bold", 16).bold);
    // Newlines take real line heights, trailing ones included.
    Font f = Font::systemFont(13);
    double one = measureText("x", f).height;
    // 19 newlines make 20 lines, the last one empty. The tolerance of 20 leaves one unit per line.
    EXPECT_NEAR(measureText(std::string(19, '\n'), f).height, 20 * one, 20);
    EXPECT_GE(measureText("a\nb\n", f).height, 3 * one - 1);
    // The width 80 forces wrapping, while the height argument 0 sets no cap: the result may grow
    // past two lines.
    EXPECT_GT(measureText("a fairly long sentence that has to wrap", f, 80, 0).height, one * 2);
}

namespace {
// The rightmost column of `v` with ink on it (a clear background), -1 when nothing is drawn.
int rightmostInk(View& v) {
    // At scale 1.0 a pixel column is one unit of the view. The scan runs from the right and stops
    // at the first alpha above one half, so a fainter antialiased edge does not count as ink.
    Image img = renderToImage(v, 1.0);
    for (int x = img.pixelWidth() - 1; x >= 0; --x)
        for (int y = 0; y < img.pixelHeight(); ++y)
            if (img.pixel(x, y).a > 0.5) return x;
    return -1;
}
}  // namespace

// A title in a box of its own measured width keeps every letter: a last glyph
// whose ink reaches past its advance ("K", "L") used to be moved to a second
// line, which a one-line title drops.
TEST(Font, ATextFitsTheWidthMeasuredForIt) {
    struct Case {
        const char* title;
        const char* font;
        double size;
    } cases[] = {{"OK", "helveticaNeue", 16},
                 {"Back", "helveticaNeue", 12},
                 {"L+L", "helveticaNeue", 12},
                 {"Proceed Anyway", "helveticaNeue", 10},
                 {"MVC", "helveticaNeue-Bold", 10}};
    for (const Case& c : cases) {
        const Font f = Font::withName(c.font, c.size);
        const Size one = measureText(c.title, f);
        // The measured width goes back in as the wrapping limit; any wrap would make the text
        // taller than its single line.
        EXPECT_EQ(measureText(c.title, f, one.width, 0).height, one.height) << c.title << " " << c.size;
        // Drawn as a button's title: the same ink as with room to spare.
        auto button = std::make_shared<Button>(Rect(0, 0, 10, 40), ButtonType::System);
        button->setTitle(c.title);
        button->setTitleColor(Color::black());
        button->titleLabel()->setFont(f);
        // The button starts only 10 wide, so it has to grow to its title, and the layout has to
        // run before the label's frame is read.
        button->sizeToFit();
        button->layoutIfNeeded();
        ASSERT_GE(button->titleLabel()->frame().width(), one.width) << c.title;
        auto wide = std::make_shared<Label>(Rect(0, 0, one.width + 40, 40));
        wide->setTextColor(Color::black());
        wide->setFont(f);
        wide->setText(c.title);
        const int inkFits = rightmostInk(*button->titleLabel()), inkWide = rightmostInk(*wide);
        // Without this check two blank renderings, both -1, would pass the comparison below.
        EXPECT_GT(inkWide, 0) << c.title;
        EXPECT_NEAR(inkFits, inkWide, 1) << c.title << " " << c.size;
    }
    // Every size of the faces the screens use, on titles they show.
    for (const char* name : {"helveticaNeue", "helveticaNeue-Bold"})
        for (double size = 8; size <= 30; size += 0.5)
            for (const char* t : {"OK", "Back", "L+L", "P+L", "Apply", "Story", "Play", "AirDrop"}) {
                // Steps of 0.5 are exact in binary, so the loop does reach 30: 45 sizes for each
                // face and title.
                const Font f = Font::withName(name, size);
                const Size one = measureText(t, f);
                EXPECT_EQ(measureText(t, f, one.width, 0).height, one.height)
                    << t << " " << name << " " << size;
            }
}

TEST(Image, BytesInEveryLayoutGiveTheSamePixels) {
    // Two pixels, opaque red and green at alpha 128. BGRA swaps the first and third byte of each
    // pixel.
    const std::uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 128};
    const std::uint8_t bgra[] = {0, 0, 255, 255, 0, 255, 0, 128};
    // Two RGB pixels take 6 bytes; the padding byte makes the row 7 long, which is the stride
    // passed below.
    const std::uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0xAA /* padding */};
    Image a = Image::fromRGBA(rgba, 2, 1);
    Image b = Image::fromBGRA(bgra, 2, 1);
    Image c = Image::fromRGB(rgb, 2, 1, 7);
    for (const Image* i : {&a, &b, &c}) {
        ASSERT_FALSE(i->isNull());
        EXPECT_EQ(i->size(), Size(2, 1));
        Color p = i->pixel(0, 0);
        EXPECT_NEAR(p.r, 1, 0.01);
        EXPECT_NEAR(p.g, 0, 0.01);
    }
    EXPECT_NEAR(a.pixel(1, 0).a, 128 / 255.0, 0.01);
    // Colour reads back without the alpha multiplied in: the half-transparent green is still near
    // 1, not 0.5.
    EXPECT_NEAR(b.pixel(1, 0).g, 1, 0.02);
    Image big = a.scaled(200, 100);
    EXPECT_EQ(big.pixelWidth(), 200);
    EXPECT_EQ(big.scaledToFit(50).pixelHeight(), 25);
    // Fitting only shrinks: 200 x 100 becomes 50 x 25, but an image of 2 x 1 is already inside 50
    // and comes back equal.
    EXPECT_EQ(a.scaledToFit(50), a);
    EXPECT_TRUE(Image::fromRGBA(rgba, 0, 1).isNull());
    EXPECT_TRUE(Image::fromRGBA(rgba, 2, 1, 4).isNull());  // rows shorter than the pixels
    EXPECT_TRUE(Image::fromEncoded({1, 2, 3}).isNull());
}

TEST(Image, AWrappedFrameIsReadWhereItLiesAndKeptAliveByItsImages) {
    // Two rows of 12 bytes, each holding two BGRA pixels and 4 bytes of padding. Pixel (1, 1)
    // starts at 12 + 4 = 16, so its blue is 1 and its red 3.
    auto frame = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{
        10, 20, 30, 255, 40, 50, 60, 255, 0, 0, 0, 0, 70, 80, 90, 255, 1, 2, 3, 255, 0, 0, 0, 0});
    // Watches the buffer without owning it, so only the images can keep it alive once `frame` is
    // reset.
    std::weak_ptr<std::vector<std::uint8_t>> alive = frame;
    Image img = Image::wrapOpaqueBGRA(frame, frame->data(), 2, 2, 12);
    ASSERT_FALSE(img.isNull());
    const Color c = img.pixel(1, 1);
    EXPECT_NEAR(c.r, 3 / 255.0, 1e-3);
    EXPECT_NEAR(c.b, 1 / 255.0, 1e-3);
    EXPECT_NEAR(img.pixel(0, 0).r, 30 / 255.0, 1e-3);
    Image copy = img;
    frame.reset();
    img = Image();
    EXPECT_FALSE(alive.expired());  // the copy still reads it
    copy = Image();
    EXPECT_TRUE(alive.expired());
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(8, 255);
    EXPECT_TRUE(Image::wrapOpaqueBGRA(bytes, bytes->data(), 2, 1, 4).isNull());  // rows shorter than the pixels
    // A wrapped image needs an owner for its memory, so a null one is refused even though the data
    // pointer is valid.
    EXPECT_TRUE(Image::wrapOpaqueBGRA(nullptr, bytes->data(), 2, 1).isNull());
}

TEST(Image, EverySymbolTheScreensNameIsDrawn) {
    for (const char* s :
         {"camera", "trash", "house", "square.and.arrow.up", "gearshape", "rectangle.split.3x3.fill",
          "playpause.fill", "play.fill", "pause.fill", "backward.end.fill", "forward.end.fill",
          "backward.frame.fill", "forward.frame.fill", "forward.fill", "backward.fill"}) {
        Image i = Image::systemImage(s, 20);
        ASSERT_FALSE(i.isNull()) << s;
        EXPECT_TRUE(i.isTemplate());
        auto px = i.rgbaBytes();
        size_t inked = 0;
        // Starts at 3 to visit the alpha byte of each RGBA pixel. The size divided by 4 is the
        // number of pixels, and a further 20 makes the lower bound five percent.
        for (size_t k = 3; k < px.size(); k += 4) inked += px[k] > 128;
        EXPECT_GT(inked, px.size() / 4 / 20) << s;  // some ink
        EXPECT_LT(inked, px.size() / 4) << s;       // not a filled square
    }
    EXPECT_TRUE(Image::systemImage("no.such.symbol").isNull());
}

TEST(Render, AspectFitAndFillAndClipping) {
    std::vector<std::uint8_t> red(40 * 20 * 4);
    for (size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 3] = 255;
    Image wide = Image::fromRGBA(red.data(), 40, 20);  // 2:1
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    root->setBackgroundColor(Color::black());
    auto fit = std::make_shared<ImageView>(Rect(0, 0, 100, 100));
    fit->setImage(wide);
    fit->setContentMode(ContentMode::ScaleAspectFit);
    root->addSubview(fit);
    Image shot = renderToImage(*root, 1.0);
    // The 40 x 20 image is scaled by 2.5 to 100 x 50 and centred, so it covers y 25 to 75; y 10
    // shows the black root.
    EXPECT_LT(shot.pixel(50, 10).r, 0.1);  // letterboxed
    EXPECT_GT(shot.pixel(50, 50).r, 0.9);
    fit->setContentMode(ContentMode::ScaleAspectFill);
    // Filling 50 x 50 scales the image to 100 x 50, centred over x 0 to 100. Only the clipping
    // keeps it away from x 10.
    fit->setFrame(Rect(25, 25, 50, 50));
    fit->setClipsToBounds(true);
    shot = renderToImage(*root, 1.0);
    EXPECT_GT(shot.pixel(30, 50).r, 0.9);  // filled to the edge
    EXPECT_LT(shot.pixel(10, 50).r, 0.1);  // clipped outside the view
    // Hidden views and zero alpha draw nothing; a border is drawn inside the bounds.
    fit->setHidden(true);
    shot = renderToImage(*root, 2.0);
    EXPECT_EQ(shot.pixelWidth(), 200);
    // At scale 2.0 pixel (100, 100) is the point (50, 50), where the image was red before it was
    // hidden.
    EXPECT_LT(shot.pixel(100, 100).r, 0.1);
    root->setBorderColor(Color::yellow());
    root->setBorderWidth(4);
    shot = renderToImage(*root, 1.0);
    // A border 4 wide covers columns 0 to 3, so column 1 is yellow and column 6 is background
    // again.
    EXPECT_GT(shot.pixel(1, 50).g, 0.9);
    EXPECT_LT(shot.pixel(6, 50).g, 0.1);
}

namespace {
struct EditingVC : ViewController {
    int touches = 0;
    void touchesBegan(const Touch& t) override {
        ++touches;
        // Takes the focus from whichever field in the view has it, which is how a tap beside the
        // field ends its editing.
        view()->endEditing(true);
        ViewController::touchesBegan(t);
    }
};
}  // namespace

TEST(Responder, TouchesNoViewHandlesReachTheController) {
    // Declared first so that it is destroyed last, after the window and its views.
    vdtest::ManualLoopScope loop;
    Window w(Size(393, 852));
    auto vc = std::make_shared<EditingVC>();
    w.setRootViewController(vc);
    EXPECT_EQ(vc->view()->frame(), Rect(0, 0, 393, 852));
    auto plain = std::make_shared<View>(Rect(0, 0, 200, 200));
    vc->view()->addSubview(plain);
    auto field = std::make_shared<TextField>(Rect(0, 300, 100, 30));
    vc->view()->addSubview(field);
    UiDriver ui(w);
    ui.tap(*field);
    EXPECT_TRUE(field->isEditing());
    EXPECT_EQ(vc->touches, 0);  // the field took its own touch
    // This point lies in `plain`, which does nothing with touches, so the touch travels on to the
    // controller.
    ui.tapAt(Point(50, 50));
    EXPECT_EQ(vc->touches, 1);
    EXPECT_FALSE(field->isEditing());
}
