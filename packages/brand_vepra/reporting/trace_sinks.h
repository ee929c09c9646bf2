#pragma once

#include "foundation/core/errors.h"
#include "foundation/events/app_errors.h"
#include "foundation/events/app_events.h"

#include <QString>

namespace brand_vepra {

// What the reporter receives for an error reported through AppErrors: its type and scrubbed text.
class ReportedError : public foundation::Exception {
public:
    ReportedError(QString type, QString text);
    const QString& type() const { return type_; }
    const QString& text() const { return text_; }
    // "<type>: <text>"
    QString toString() const override;

private:
    QString type_;
    QString text_;
};

// Sends every reported error to the reporter, scrubbed, tagged "where" and "error_type".
// Returns at once from any thread; whatever fails on the way is dropped.
class TraceErrorSink : public foundation::AppErrorSink {
public:
    void report(std::exception_ptr error, const std::optional<QString>& stack, const QString& area) override;
};

// Sends every usage event to the reporter as "event: <name>" with scrubbed properties.
class TraceEventSink : public foundation::AppEventSink {
public:
    void log(foundation::AppEvent event, const QVariantMap& properties) override;
};

}  // namespace brand_vepra
