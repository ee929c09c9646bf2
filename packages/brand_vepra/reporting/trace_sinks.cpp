/*
 * Passes errors and usage events to the reporter in two stages. The calling thread scrubs the
 * content and gathers it as copies; a queued call on the application's event loop then gives them
 * to the reporter. Exceptions are swallowed in both stages.
 */
#include "brand_vepra/reporting/trace_sinks.h"

#include "brand_vepra/reporting/scrub.h"
#include "morvek_trace/platform/platform_handler.h"
#include "morvek_trace/reporter/morvek_trace.h"
#include "morvek_trace/tools/detached.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace brand_vepra {

using foundation::Json;
using foundation::toStdString;

namespace {

// The reporter lives on the event loop; reports from any thread are handed to it there.
template <class F>
void onEventLoop(F work) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no loop to run on, so the report is dropped.
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [work = std::move(work)]() mutable {
            // Qt does not support exceptions passing through its event loop, so none may leave the
            // queued call.
            try {
                work();
            } catch (...) {
            }
        },
        Qt::QueuedConnection);
}

}  // namespace

ReportedError::ReportedError(QString type, QString text)
    : Exception(type + QStringLiteral(": ") + text), type_(std::move(type)), text_(std::move(text)) {}

QString ReportedError::toString() const { return type_ + QStringLiteral(": ") + text_; }

void TraceErrorSink::report(std::exception_ptr error, const std::optional<QString>& stack, const QString& area) {
    try {
        const QString type = foundation::exceptionTypeName(error);
        const QString text = scrub(foundation::describeException(error));
        // Taken here because inside the queued call the stack would show the event loop instead of
        // the reporting code.
        const QString trace = stack ? *stack : morvek_trace::currentStackTrace();
        Json tags = Json::object();
        tags["where"] = toStdString(area);
        tags["error_type"] = toStdString(type);
        onEventLoop([type, text, trace, tags] {
            // The reporter gets a new exception holding only the type and scrubbed text, not the
            // original with its full message.
            morvek_trace::CaptureOptions options;
            options.tags = tags;
            morvek_trace::runDetached(morvek_trace::MorvekTrace::captureException(
                std::make_exception_ptr(ReportedError(type, text)), trace, std::move(options)));
        });
    } catch (...) {
        // Reporting never breaks the operation that reported.
    }
}

void TraceEventSink::log(foundation::AppEvent event, const QVariantMap& properties) {
    try {
        const QString name = foundation::appEventName(event);
        Json extra = scrubProps(properties);
        Json tags = Json::object();
        tags["event"] = toStdString(name);
        onEventLoop([name, extra, tags] {
            morvek_trace::runDetached(
                morvek_trace::MorvekTrace::captureMessage(QStringLiteral("event: ") + name, extra, tags));
        });
    } catch (...) {
    }
}

}  // namespace brand_vepra
