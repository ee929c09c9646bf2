#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

namespace foundation {

// The logged usage events; the name is what the sink sends.
enum class AppEvent {
    firstLaunch,
    routeImported,
    routeDrawn,
    routeFromDirections,
    playbackStarted,
    playbackFinished,
    placeHeld,
    reroute,
};

QString appEventName(AppEvent event);

class AppEventSink {
public:
    virtual ~AppEventSink() = default;
    virtual void log(AppEvent event, const QVariantMap& properties) = 0;
};

// The process-wide event sink. Until one is installed, events are dropped.
class AppEvents {
public:
    static std::shared_ptr<AppEventSink> sink();
    // Installed once at start-up; null puts back the dropping default.
    static void setSink(std::shared_ptr<AppEventSink> sink);

    // Catches nothing: an installed sink must not throw.
    static void log(AppEvent event, const QVariantMap& properties = {});
};

}  // namespace foundation
