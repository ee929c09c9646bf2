#pragma once

#include "foundation/events/app_events.h"

#include <QStringList>

#include <memory>

namespace testing_support {

// Installs itself as the process-wide event sink for its lifetime and records each event's name.
class ScopedEventSink {
    class Recorder : public foundation::AppEventSink {
    public:
        void log(foundation::AppEvent event, const QVariantMap&) override {
            names.append(foundation::appEventName(event));
        }
        QStringList names;
    };

public:
    ScopedEventSink() : sink_(std::make_shared<Recorder>()) { foundation::AppEvents::setSink(sink_); }
    ~ScopedEventSink() { foundation::AppEvents::setSink(nullptr); }
    const QStringList& names() const { return sink_->names; }

private:
    std::shared_ptr<Recorder> sink_;
};

}  // namespace testing_support
