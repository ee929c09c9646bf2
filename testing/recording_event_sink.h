#pragma once

#include "route_core/events/app_events.h"

#include <QStringList>

#include <memory>

namespace testing_support {

// Installs itself as the process-wide event sink for its lifetime and records each event's name.
class ScopedEventSink {
    class Recorder : public route_core::AppEventSink {
    public:
        void log(route_core::AppEvent event, const QVariantMap&) override {
            names.append(route_core::appEventName(event));
        }
        QStringList names;
    };

public:
    ScopedEventSink() : sink_(std::make_shared<Recorder>()) { route_core::AppEvents::setSink(sink_); }
    ~ScopedEventSink() { route_core::AppEvents::setSink(nullptr); }
    const QStringList& names() const { return sink_->names; }

private:
    std::shared_ptr<Recorder> sink_;
};

}  // namespace testing_support
