/*
 * Shows one device screen as a desktop window through Qt. Application creates the QGuiApplication
 * if none exists and a Window sized from the current device profile; run() then wraps that Window
 * in a NativeWindow, which paints it and feeds it input. Both sides meet through the zoom: mouse
 * positions are divided by it on the way in, and the painter is scaled by it on the way out.
 * Focus, minimise and close events drive the shared LifeCycle, which drops repeats before it tells
 * the delegate. The delegate and the title have to be set before run() for the launch call and the
 * caption to use them.
 */
#include "platform/ui/Application.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QWheelEvent>
#include <cmath>
#include <cstring>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/QtSupport.h"

namespace platform::ui {

// ---------------------------------------------------------------- life cycle

void LifeCycle::activate() {
    // Qt can report one focus change as both FocusIn and WindowActivate, so the second call ends
    // here and didBecomeActive() is not sent twice.
    if (state_ == State::Active) return;
    // Sent while the state is still Background. A first start or a return from Inactive skips it.
    if (state_ == State::Background && delegate_) delegate_->willEnterForeground();
    state_ = State::Active;
    if (delegate_) delegate_->didBecomeActive();
}

void LifeCycle::resign() {
    // Acts only from Active, which lets background() and terminate() call this without checking
    // first.
    if (state_ != State::Active) return;
    state_ = State::Inactive;
    if (delegate_) delegate_->willResignActive();
}

void LifeCycle::background() {
    if (state_ == State::Background || state_ == State::NotRunning) return;
    // From Active this sends willResignActive() ahead of didEnterBackground(); from Inactive it
    // does nothing, as that call was already made.
    resign();
    state_ = State::Background;
    if (delegate_) delegate_->didEnterBackground();
}

void LifeCycle::terminate() {
    // The Close event, aboutToQuit and the end of run() can each lead here; once NotRunning is
    // set, further calls return without telling the delegate.
    if (state_ == State::NotRunning) return;
    resign();
    state_ = State::NotRunning;
    if (delegate_) delegate_->willTerminate();
}

// ---------------------------------------------------------------- native window

namespace {

// Returns 0 for a key without a mapping; the key handlers still pass such a key on with its text.
int keyCodeFor(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Up:
            return keys::kUpArrow;
        case Qt::Key_Down:
            return keys::kDownArrow;
        case Qt::Key_Left:
            return keys::kLeftArrow;
        case Qt::Key_Right:
            return keys::kRightArrow;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return keys::kReturn;
        case Qt::Key_Escape:
            return keys::kEscape;
        case Qt::Key_Space:
            return keys::kSpace;
        case Qt::Key_Backspace:
            return 2042;
        default:
            break;
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 2004 + (qtKey - Qt::Key_A);  // HID usage + 2000
    // Qt numbers 0 before 1, but these codes put it after 9: 1 gives 2030, 9 gives 2038 and 0
    // gives 2039, hence the separate test below.
    if (qtKey >= Qt::Key_1 && qtKey <= Qt::Key_9) return 2030 + (qtKey - Qt::Key_1);
    if (qtKey == Qt::Key_0) return 2039;
    return 0;
}

class NativeWindow : public QRasterWindow {
  public:
    NativeWindow(platform::ui::Window& w, double zoom, LifeCycle& life) : w_(w), zoom_(zoom), life_(life) {
        w_.setRepaintHandler([this] { update(); });
        fitToWindow();
    }
    // The handler captures this object, while the Window is owned elsewhere and can live longer,
    // so it must be cleared here.
    ~NativeWindow() override { w_.setRepaintHandler(nullptr); }

    void fitToWindow() {
        // expected_ is set before resize() so that resizeEvent() can tell this resize from one
        // made by the user. Rounding matters for fractional zooms: 1024 points at 0.76 is 778.24,
        // giving 778.
        expected_ = QSize(int(std::lround(w_.size().width * zoom_)), int(std::lround(w_.size().height * zoom_)));
        resize(expected_);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        w_.refreshIfNeeded();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Filled before the scale is applied, so the rectangle is in native window units and
        // covers the whole surface, even where rounding leaves the scaled content a little short.
        p.fillRect(QRect(QPoint(0, 0), size()), Qt::black);
        p.scale(zoom_, zoom_);
        PainterCanvas c(p);
        w_.render(c);
    }
    Point toPoints(const QPointF& p) const { return Point(p.x() / zoom_, p.y() / zoom_); }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) w_.touchDown(toPoints(e->position()));
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        Point p = toPoints(e->position());
        if (e->buttons() & Qt::LeftButton)
            w_.touchMove(p);
        else
            w_.hoverMove(p);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) w_.touchUp(toPoints(e->position()));
    }
    void wheelEvent(QWheelEvent* e) override {
        Point p = toPoints(e->position());
        if (e->modifiers() & Qt::ControlModifier) {
            // The factor is exponential so that equal turns in opposite directions cancel out: a
            // delta of 120 gives about 1.20, and -120 gives its inverse, about 0.84.
            w_.pinch(std::pow(1.0015, e->angleDelta().y()), p);
            return;
        }
        QPoint px = e->pixelDelta();
        // Touchpads may report exact pixels, which are converted to points. Otherwise the angle is
        // used, in eighths of a degree: a delta of 120 is 15 degrees and moves 30 points. The sign
        // is flipped in both cases.
        Point d = px.isNull() ? Point(-e->angleDelta().x() / 8.0 * 2, -e->angleDelta().y() / 8.0 * 2)
                              : Point(-px.x() / double(zoom_), -px.y() / double(zoom_));
        w_.wheel(p, d);
    }
    void keyPressEvent(QKeyEvent* e) override {
        int k = e->key();
        if (k == Qt::Key_R && (e->modifiers() & Qt::ControlModifier)) {
            w_.rotate();
            // Applies the size after the rotation; resizeEvent() then finds the size it expects
            // and does not rotate a second time.
            fitToWindow();
            w_.setNeedsRefresh();
            update();
            return;
        }
        if (k == Qt::Key_VolumeUp || k == Qt::Key_Plus ||
            (k == Qt::Key_Equal && (e->modifiers() & Qt::ShiftModifier))) {
            // With a first responder the key falls through to keyDown() below, so plus and minus
            // can be typed into it.
            if (!w_.firstResponder()) {
                w_.volumeButton(+1);
                return;
            }
        }
        if (k == Qt::Key_VolumeDown || k == Qt::Key_Minus) {
            if (!w_.firstResponder()) {
                w_.volumeButton(-1);
                return;
            }
        }
        KeyPress press;
        press.keyCode = keyCodeFor(k);
        press.characters = k == Qt::Key_Backspace ? std::string("\b") : e->text().toStdString();
        press.shift = e->modifiers() & Qt::ShiftModifier;
        press.control = e->modifiers() & Qt::ControlModifier;
        press.alt = e->modifiers() & Qt::AltModifier;
        press.command = e->modifiers() & Qt::MetaModifier;
        w_.keyDown(press);
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        // Qt also sends releases while a key is held down. Dropping them leaves one keyUp() at the
        // real release, while repeated presses still reach keyDown().
        if (e->isAutoRepeat()) return;
        KeyPress press;
        press.keyCode = keyCodeFor(e->key());
        press.characters = e->text().toStdString();
        w_.keyUp(press);
    }
    void resizeEvent(QResizeEvent* e) override {
        QSize s = e->size();
        // A size other than expected_ came from outside. It only selects the orientation; the
        // window then snaps back to the exact zoomed size. With 320 x 568 points at zoom 2,
        // dragging to 1200 x 700 rotates and, once width and height have swapped, gives 1136 x
        // 640. A square counts as portrait.
        if (s != expected_) {
            bool wantLandscape = s.width() > s.height();
            bool isLandscape = w_.size().width > w_.size().height;
            if (wantLandscape != isLandscape) {
                w_.rotate();
            }
            fitToWindow();
        }
        // Every resize ends in a repaint of the whole window at its new size,
        // whatever the layout changed (or did not), so nothing stays black or
        // half drawn until the next gesture.
        w_.setNeedsRefresh();
        update();
    }
    bool event(QEvent* e) override {
        switch (e->type()) {
            case QEvent::FocusIn:
            case QEvent::WindowActivate:
                life_.activate();
                break;
            case QEvent::FocusOut:
            case QEvent::WindowDeactivate:
                // Losing focus through minimising goes to the background; losing it to another
                // window only resigns.
                if (windowState() & Qt::WindowMinimized)
                    life_.background();
                else
                    life_.resign();
                break;
            case QEvent::WindowStateChange:
                if (windowState() & Qt::WindowMinimized) life_.background();
                break;
            case QEvent::Close:
                life_.terminate();
                break;
            case QEvent::Leave:
                w_.hoverLeave();
                break;
            default:
                break;
        }
        // The base class must still get each event, since it dispatches to the paint, mouse, key
        // and resize handlers above.
        return QRasterWindow::event(e);
    }

  private:
    platform::ui::Window& w_;
    double zoom_;
    LifeCycle& life_;
    QSize expected_;
};

Application* gShared = nullptr;

}  // namespace

struct Application::Impl {
    std::unique_ptr<Window> window;
    // Refers to both window and life, so it has to be destroyed before either; ~Application() does
    // this explicitly because life is declared later and would otherwise go first.
    std::unique_ptr<NativeWindow> native;
    LifeCycle life;
    ApplicationDelegate* delegate = nullptr;
    double zoom = 1;
    std::optional<int> requestedZoom;
    std::string title = "Vududadoro";
    QMetaObject::Connection aboutToQuit;
};

std::optional<int> Application::takeZoomOption(std::vector<std::string>& args) {
    std::optional<int> out;
    // The index advances only past arguments that are kept, because erase() moves the next one
    // into place i. A final "--zoom" with no value is left in the list.
    for (size_t i = 0; i < args.size();) {
        std::string value;
        size_t n = 0;
        if (args[i] == "--zoom" && i + 1 < args.size()) {
            value = args[i + 1];
            n = 2;
        } else if (args[i].rfind("--zoom=", 0) == 0) {
            value = args[i].substr(7);
            n = 1;
        }
        if (!n) {
            ++i;
            continue;
        }
        auto v = platform::str::parseInteger(value);
        // The last option wins even when it is invalid: "--zoom=3 --zoom=99" yields nullopt, as 99
        // is outside 1 to 16.
        if (v && *v >= 1 && *v <= 16)
            out = int(*v);
        else
            out.reset();
        args.erase(args.begin() + long(i), args.begin() + long(i + n));
    }
    return out;
}

double Application::fittingZoom(Size points, Size available) {
    if (points.width <= 0 || points.height <= 0 || available.width <= 0 || available.height <= 0) return 1;
    // The tighter side decides. For 320 x 480 points in 1920 x 1040 the ratios are 6 and about
    // 2.17, so the zoom is 2; for 1024 x 1366 the height gives about 0.76, used as it is.
    const double fit = std::min(available.width / points.width, available.height / points.height);
    if (fit >= 1) return std::floor(fit);
    // A device screen larger than the desktop is shown scaled down to fit (not below a tenth).
    return std::max(0.1, fit);
}

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
    gShared = this;
    std::vector<std::string> args(argv, argv + argc);
    impl_->requestedZoom = takeZoomOption(args);
    // Remove the option from argv in place (the pointers stay valid).
    int out = 0;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        bool isZoom = a == "--zoom" || a.rfind("--zoom=", 0) == 0;
        if (isZoom) {
            if (a == "--zoom" && i + 1 < argc) ++i;
            continue;
        }
        argv[out++] = argv[i];
    }
    argc = out;
    if (!QGuiApplication::instance()) {
        // Without a display or a chosen platform plugin Qt could not start, so the variable must
        // be set before QGuiApplication is constructed.
        if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        // Lives for the rest of the process: fonts and images may still be
        // used after the Application object is gone (headless rendering).
        // Qt keeps references to argc/argv: give it copies that live as long.
        static int qtArgc = 0;
        static std::vector<std::string> qtArgs;
        static std::vector<char*> qtArgv;
        qtArgs.assign(argv, argv + argc);
        qtArgv.clear();
        // These pointers lead into the strings' own buffers, so qtArgs must be complete before
        // this loop and unchanged after it.
        for (auto& a : qtArgs) qtArgv.push_back(a.data());
        qtArgv.push_back(nullptr);
        qtArgc = argc;
        new QGuiApplication(qtArgc, qtArgv.data());
    }
    ensureGui();
    dispatch::setMainLoop(std::make_shared<dispatch::QtMainLoop>());
    DeviceProfile dev = Device::current();
    impl_->window = std::make_unique<Window>(Size(dev.screenWidth, dev.screenHeight));
    impl_->aboutToQuit = QObject::connect(qApp, &QGuiApplication::aboutToQuit, [this] { impl_->life.terminate(); });
}

Application::~Application() {
    // The Qt application outlives this object: a later one must not call into it.
    QObject::disconnect(impl_->aboutToQuit);
    // The native window goes first because its destructor still calls into the Window.
    impl_->native.reset();
    impl_->window.reset();
    dispatch::setMainLoop(nullptr);
    if (gShared == this) gShared = nullptr;
}

Application* Application::shared() {
    return gShared;
}
Window& Application::window() {
    return *impl_->window;
}
const LifeCycle& Application::lifeCycle() const {
    return impl_->life;
}

void Application::setDelegate(ApplicationDelegate* d) {
    // Kept twice: run() uses this copy for didFinishLaunching(), and the life cycle uses its own
    // for the other calls. Neither owns the delegate, so it must stay valid while it is set.
    impl_->delegate = d;
    impl_->life.setDelegate(d);
}

void Application::setTitle(const std::string& title) {
    impl_->title = title;
}

double Application::zoom() const {
    return impl_->zoom;
}

int Application::run() {
    Size pts = impl_->window->size();
    double z = 1;
    if (impl_->requestedZoom) {
        // An explicit zoom is taken as given, even if the window is then larger than the desktop.
        z = *impl_->requestedZoom;
    } else if (QScreen* s = QGuiApplication::primaryScreen()) {
        QRect g = s->availableGeometry();
        z = fittingZoom(pts, Size(g.width(), g.height() - 40));  // room for the title bar
    }
    impl_->zoom = z;
    impl_->native = std::make_unique<NativeWindow>(*impl_->window, z, impl_->life);
    impl_->native->setTitle(QString::fromStdString(impl_->title));
    if (impl_->delegate) impl_->delegate->didFinishLaunching(*this);
    impl_->native->show();
    // Makes the application active without waiting for a focus event; one that arrives as well
    // changes nothing.
    impl_->life.activate();
    int rc = QGuiApplication::exec();
    impl_->life.terminate();
    return rc;
}

void Application::quit() {
    QGuiApplication::quit();
}

}  // namespace platform::ui
