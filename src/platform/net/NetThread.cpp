#include "platform/net/NetThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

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
};

NetThread& netThread() {
    // Never destroyed: sockets may still be closing when the process exits.
    static NetThread* t = new NetThread;
    return *t;
}
}  // namespace

void onNetThread(std::function<void()> f) {
    QMetaObject::invokeMethod(netThread().context, std::move(f), Qt::QueuedConnection);
}

}  // namespace platform::net::detail
