/*
 * Catches failures that would otherwise end the process or go unnoticed, and hands them to the
 * reporter. Fatal ones pass through keep, which stores the first before the earlier handlers run;
 * event handler and worker failures are reported while the program goes on.
 */
#include "morvek_trace/platform/crash_hooks.h"

#include "morvek_trace/platform/platform_handler.h"
#include "morvek_trace/reporter/morvek_trace.h"

#include <QEvent>
#include <QMetaEnum>
#include <QVariantList>
#include <QtGlobal>

#include <atomic>
#include <cstdlib>

namespace morvek_trace {
namespace {

std::terminate_handler previousTerminate = nullptr;
QtMessageHandler previousMessages = nullptr;
std::atomic<bool> installed{false};
std::atomic_flag kept = ATOMIC_FLAG_INIT;

// Only the first fatal failure is kept: a second one is usually the first one's echo.
void keep(std::exception_ptr failure, const char* hook, std::optional<QString> text) noexcept {
    // The flag is never cleared, and testing and setting it is one atomic step, so one caller gets
    // through even when two threads fail together.
    if (kept.test_and_set()) return;
    MorvekTrace::keepFatal(std::move(failure), QString::fromLatin1(hook), std::move(text));
}

[[noreturn]] void onTerminate() {
    // The exception is null when terminate was called with none active.
    keep(std::current_exception(), "terminate", std::nullopt);
    if (previousTerminate) previousTerminate();
    std::abort();
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Qt ends the process once a fatal message has been handled, so the report is kept before the
    // message is passed on.
    if (type == QtFatalMsg) keep(nullptr, "qt_fatal", text);
    if (previousMessages) previousMessages(type, context, text);
}

QString eventName(QEvent* event) {
    if (!event) return QStringLiteral("an event");
    // Types without an enumerator, such as custom events, have no key and appear by number, as in
    // "event 1001".
    const char* key = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
    return key ? QString::fromLatin1(key) : QStringLiteral("event %1").arg(int(event->type()));
}

}  // namespace

void installProcessHooks() {
    // A second installation would save these handlers as their own predecessors, and they would
    // then call themselves without end.
    if (installed.exchange(true)) return;
    previousTerminate = std::set_terminate(&onTerminate);
    previousMessages = qInstallMessageHandler(&onMessage);
}

void reportEventHandlerFailure(QObject* receiver, QEvent* event, std::exception_ptr failure) noexcept {
    // Anything escaping a noexcept function ends the process, so a failure while reporting is
    // dropped.
    try {
        FrameworkErrorDetails details;
        details.exception = std::move(failure);
        details.library = QStringLiteral("qt event loop");
        // Class names only: object names may hold what the user typed.
        const QString target =
            receiver ? QString::fromLatin1(receiver->metaObject()->className()) : QStringLiteral("nothing");
        details.context = QStringLiteral("while delivering %1 to %2").arg(eventName(event), target);
        MorvekTrace::reportFrameworkError(details);
    } catch (...) {
    }
}

void postWorkerFailure(std::exception_ptr failure) noexcept {
    try {
        WorkerErrors::post(QVariantList{foundation::describeException(failure), currentStackTrace()});
    } catch (...) {
    }
}

}  // namespace morvek_trace
