/*
 * Keeps one event sink for the whole process and passes each logged event to it. AppEvents::log
 * takes a shared copy of the sink under the mutex but calls it after the lock is released, so a
 * sink that is replaced meanwhile lives until that call returns.
 */
#include "foundation/events/app_events.h"

#include <mutex>

namespace foundation {

namespace {

class Nowhere final : public AppEventSink {
public:
    void log(AppEvent, const QVariantMap&) override {}
};

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns a reference to the shared slot, so callers hold sinkMutex while they use it.
std::shared_ptr<AppEventSink>& installed() {
    static std::shared_ptr<AppEventSink> sink = std::make_shared<Nowhere>();
    return sink;
}

}  // namespace

QString appEventName(AppEvent event) {
    switch (event) {
        case AppEvent::firstLaunch: return QStringLiteral("firstLaunch");
        case AppEvent::routeImported: return QStringLiteral("routeImported");
        case AppEvent::routeDrawn: return QStringLiteral("routeDrawn");
        case AppEvent::routeFromDirections: return QStringLiteral("routeFromDirections");
        case AppEvent::playbackStarted: return QStringLiteral("playbackStarted");
        case AppEvent::playbackFinished: return QStringLiteral("playbackFinished");
        case AppEvent::placeHeld: return QStringLiteral("placeHeld");
        case AppEvent::reroute: return QStringLiteral("reroute");
    }
    // Reached only by a value outside the enumerators.
    return QString();
}

std::shared_ptr<AppEventSink> AppEvents::sink() {
    std::lock_guard lock(sinkMutex());
    return installed();
}

void AppEvents::setSink(std::shared_ptr<AppEventSink> sink) {
    if (!sink) sink = std::make_shared<Nowhere>();
    std::lock_guard lock(sinkMutex());
    // The replaced sink may be destroyed here with the lock held, so its destructor must not call
    // AppEvents.
    installed() = std::move(sink);
}

void AppEvents::log(AppEvent event, const QVariantMap& properties) { sink()->log(event, properties); }

}  // namespace foundation
