#include "platform/net/NetThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <QGuiApplication>

#include <cstdlib>

namespace platform::net::detail {

namespace {
struct NetThread {
    QThread thread;
    QObject* context = nullptr;
    NetThread() {
        thread.setObjectName("vd.net");
        thread.start();
        context = new QObject;
        context->moveToThread(&thread);
    }
    // At exit the thread is stopped before Qt's own globals go away.
    ~NetThread() {
        thread.quit();
        thread.wait(2000);
    }
};

NetThread& netThread() {
    static NetThread t;
    return t;
}
}  // namespace

void ensureQt() {
    // Qt's event loops need the application object. It is the same kind the
    // screens use, made if nothing has made it yet (headless programs and
    // tests); the screens then find it and add their fonts.
    if (QCoreApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "vududadoro";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);  // lives for the process
}

void onNetThread(std::function<void()> f) {
    QMetaObject::invokeMethod(netThread().context, std::move(f), Qt::QueuedConnection);
}

}  // namespace platform::net::detail
