#pragma once

#include "foundation/core/errors.h"
#include "foundation/events/app_errors.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace testing_support {

// Installs itself as the process-wide error sink for its lifetime and records every report as
// "<area>: <error text>".
class RecordingErrorSink : public foundation::AppErrorSink {
public:
    void report(std::exception_ptr error, const std::optional<QString>&, const QString& area) override {
        reports.append(area + QStringLiteral(": ") + foundation::describeException(error));
    }
    QStringList reports;
};

class ScopedErrorSink {
public:
    ScopedErrorSink() : sink_(std::make_shared<RecordingErrorSink>()) { foundation::AppErrors::setSink(sink_); }
    ~ScopedErrorSink() { foundation::AppErrors::setSink(nullptr); }
    const QStringList& reports() const { return sink_->reports; }

private:
    std::shared_ptr<RecordingErrorSink> sink_;
};

}  // namespace testing_support
