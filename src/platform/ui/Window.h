// The window: the device screen in points, the root view controller, the
// presented controllers above it, touch/key/hover dispatch with gesture
// arbitration, and the refresh that redraws the tree. Works headless (no
// display needed); Application attaches a native window to it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace platform::ui {

class ViewController;
class GestureRecognizer;
class Canvas;

class Window {
  public:
    explicit Window(Size sizeInPoints);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The first live window (the shared application's first window).
    static Window* mainWindow();

    Size size() const;
    Rect bounds() const { return Rect(Point(), size()); }
    // 1 portrait (height >= width), 3 landscape.
    int interfaceOrientation() const;

    void setRootViewController(std::shared_ptr<ViewController> vc);
    const std::shared_ptr<ViewController>& rootViewController() const;
    // A root view without a controller (tests, simple tools).
    void setRootView(ViewPtr v);
    ViewPtr rootView() const;

    // A size change: the root controller's viewWillTransitionToSize runs
    // first, then the window takes the size (root and presented views
    // resized), then the coordinator's alongside blocks, then its completions.
    void transitionToSize(Size newSize);
    // Swaps width and height (Ctrl+R, or the native window turned).
    void rotate() { transitionToSize(Size(size().height, size().width)); }

    // ---- input, in window points
    void touchDown(Point p);
    void touchMove(Point p);
    void touchUp(Point p);
    void touchCancel();
    bool isTouching() const;
    void hoverMove(Point p);
    void hoverLeave();
    void pinch(double factor, Point p);
    void wheel(Point p, Point deltaPoints);
    // Hardware keys go to the first responder, else to the topmost presented
    // controller or the root controller, and up the responder chain.
    bool keyDown(const KeyPress& k);
    bool keyUp(const KeyPress& k);
    // Volume buttons: +1 up, -1 down.
    void volumeButton(int direction);
    std::function<void(int direction)> onVolumeButton;

    Responder* firstResponder() const;
    bool makeFirstResponder(View* v);  // nullptr resigns the current one

    // ---- presentation
    std::vector<std::shared_ptr<ViewController>> presentedViewControllers() const;
    std::shared_ptr<ViewController> topPresentedViewController() const;
    // Dismisses every presented controller without animation (the rotation
    // handler's "close whatever is open").
    void dismissAllPresented();

    // ---- refresh
    // Schedules one refresh (merged): several requests before it runs give
    // one redraw.
    void setNeedsRefresh();
    bool needsRefresh() const;
    // Lays out and, when something changed, redraws. The native window calls
    // it on each update; headless it runs from the main loop.
    void refreshIfNeeded();
    int refreshCount() const;
    // Draws the whole screen (root and presented views) in points.
    void render(Canvas& c);
    // The whole screen (root and presented views) as an image.
    Image snapshot(double scale = 1.0);
    // Called (instead of the main-loop refresh) when a native window shows
    // this window; it should repaint soon.
    void setRepaintHandler(std::function<void()> h);

    // Gesture arbitration (called by recognisers).
    void recognizerDidRecognize(GestureRecognizer* g);

    struct Impl;

  private:
    friend class ViewController;
    void presentController(const std::shared_ptr<ViewController>& vc, ViewController* presenter);
    void dismissController(ViewController* vc);
    std::unique_ptr<Impl> impl_;
};

// Renders `v` and its subviews (its bounds) to an image / a PNG at `scale`
// pixels per point. No display needed.
Image renderToImage(View& v, double scale = 1.0);
// Fills `pixels` (height rows of bytesPerRow bytes, blue, green, red, 255 a
// pixel) with `background` and draws into it with `draw`, at scale 1
// (UIGraphicsBeginImageContextWithOptions into the caller's buffer). Any thread.
void drawIntoBgrx(std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow, const Color& background,
                  const std::function<void(Canvas&)>& draw);
// A bitmap context (UIGraphicsBeginImageContextWithOptions at scale 1):
// `draw` paints on a transparent canvas of that many pixels; a null image
// for a size that is empty or too large.
Image drawImageContext(int pixelWidth, int pixelHeight, const std::function<void(Canvas&)>& draw);
bool renderToPng(View& v, const std::string& path, double scale = 1.0);

}  // namespace platform::ui
