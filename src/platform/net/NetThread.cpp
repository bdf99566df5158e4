#include "platform/net/NetThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include "platform/ui/QtSupport.h"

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
    // The same application object the screens use, made if nothing has made it
    // yet (headless programs and tests).
    if (!QCoreApplication::instance()) platform::ui::ensureGui();
}

void onNetThread(std::function<void()> f) {
    QMetaObject::invokeMethod(netThread().context, std::move(f), Qt::QueuedConnection);
}

}  // namespace platform::net::detail
