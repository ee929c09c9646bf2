/*
 * Names the system, captures stack text and carries worker failures from any thread to the event
 * loop as error reports. WorkerErrors::post queues a message to the installed WorkerErrorPort,
 * whose receive builds the report and hands it to the callback given to setupErrorHandling.
 * MobileHandler owns the port, while the process-wide listener only watches it through a QPointer
 * under a mutex. Messages posted before a port is installed are dropped.
 */
#include "morvek_trace/platform/platform_handler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QVariantList>

#include <mutex>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif __has_include(<execinfo.h>)
#include <cstdlib>
#include <execinfo.h>
#define MORVEK_TRACE_EXECINFO 1
#endif

namespace morvek_trace {

// Android is tested before Linux because Qt defines Q_OS_LINUX there as well.
QString platformText() {
#if defined(Q_OS_ANDROID)
    return QStringLiteral("desktop_android");
#elif defined(Q_OS_IOS)
    return QStringLiteral("desktop_ios");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("desktop_macos");
#elif defined(Q_OS_WIN)
    return QStringLiteral("desktop_windows");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("desktop_linux");
#else
    return QStringLiteral("desktop_unknown");
#endif
}

QString userAgentText(const QString& platform, const QString& release) {
    return QStringLiteral("MorvekTrace-SDK/") + QLatin1String(kSdkVersion) + QStringLiteral(" (") + platform +
           QStringLiteral("; ") + release + QStringLiteral(")");
}

QString currentStackTrace() {
    QStringList lines;
#if defined(Q_OS_WIN)
    void* frames[62];
    // Skips one frame, this function's own, so #0 is the caller. Only addresses are written,
    // without symbol names.
    const USHORT count = CaptureStackBackTrace(1, 62, frames, nullptr);
    for (USHORT i = 0; i < count; ++i) {
        lines << QStringLiteral("#%1 0x%2").arg(i).arg(quintptr(frames[i]), 0, 16);
    }
#elif defined(MORVEK_TRACE_EXECINFO)
    void* frames[64];
    const int count = backtrace(frames, 64);
    // A null result, when memory runs out, leaves the text empty.
    if (char** symbols = backtrace_symbols(frames, count)) {
        // Starts at 1 to leave out this function and numbers from i - 1, so the caller is again
        // #0.
        for (int i = 1; i < count; ++i)
            lines << QStringLiteral("#%1 %2").arg(i - 1).arg(QString::fromLocal8Bit(symbols[i]));
        // The strings share one allocation with the array, so this single free releases them all.
        std::free(symbols);
    }
#endif
    return lines.join(QLatin1Char('\n'));
}

void WorkerErrorPort::receive(const QVariant& message) {
    try {
        MorvekTraceError report;
        report.platform = platform_;
        report.timestamp = foundation::DateTime::now();
        // A message that is not a list becomes an empty list here and so takes the second branch,
        // as does a list with one element.
        const QVariantList list = message.typeId() == QMetaType::QVariantList ? message.toList() : QVariantList{};
        // The first element is the error text and the last the stack: ["boom", "x", "#0 f"] gives
        // message "boom" and stack "#0 f", and "x" is ignored.
        if (list.size() > 1) {
            report.message = list.first().toString();
            report.stackTrace = list.last().toString();
            report.extra = Json{{"error_type", "worker_error"}};
        } else {
            const QString raw = message.toString();
            report.message = QStringLiteral("Worker error: ") + raw;
            // This is the stack of the receiving event loop, not of the worker that failed.
            report.stackTrace = currentStackTrace();
            report.extra =
                Json{{"error_type", "worker_error_unexpected_format"}, {"raw_error", foundation::toStdString(raw)}};
        }
        if (callback_) callback_(std::move(report));
    } catch (...) {
        // The listener never lets a failure out.
    }
}

namespace {
// Never destroyed: a reporter that outlives the application (an exit() from inside a library,
// which runs the static destructors with everything still alive) clears the listener from its
// own destructor, after destroyed statics would have been gone.
std::mutex& listenerMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
QPointer<WorkerErrorPort>& installedListener() {
    static auto* port = new QPointer<WorkerErrorPort>;
    return *port;
}
}  // namespace

// The lock covers only the copy of the pointer, so queueing happens outside it. Delivery is queued
// even on the port's own thread, so receive never runs inside post.
void WorkerErrors::post(QVariant message) {
    QPointer<WorkerErrorPort> port;
    {
        std::lock_guard lock(listenerMutex());
        port = installedListener();
    }
    if (!port) return;
    QMetaObject::invokeMethod(
        port.data(),
        [port, message] {
            if (port) port->receive(message);
        },
        Qt::QueuedConnection);
}

void WorkerErrors::setListener(WorkerErrorPort* port) {
    std::lock_guard lock(listenerMutex());
    installedListener() = port;
}

WorkerErrorPort* WorkerErrors::listener() {
    std::lock_guard lock(listenerMutex());
    return installedListener().data();
}

MobileHandler::~MobileHandler() {
    // Clears the listener only if it is still this port. When a reporter is replaced, the new
    // handler installs its port before the old one is deleted, and that port must stay.
    if (port_ && WorkerErrors::listener() == port_.get()) WorkerErrors::setListener(nullptr);
}

void MobileHandler::setupErrorHandling(ErrorCallback callback) {
    try {
        // The port belongs to the calling thread, which is therefore where receive runs. A second
        // call destroys the previous port before the new one is installed.
        port_ = std::make_unique<WorkerErrorPort>(getPlatform(), std::move(callback));
        WorkerErrors::setListener(port_.get());
    } catch (...) {
    }
}

// One handler class serves every system; the differences lie in platformText and
// currentStackTrace.
std::unique_ptr<PlatformHandler> createPlatformHandler() { return std::make_unique<MobileHandler>(); }

}  // namespace morvek_trace
