#include "route_core/events/app_errors.h"

#include <mutex>

namespace route_core {

namespace {

class Nowhere final : public AppErrorSink {
public:
    void report(std::exception_ptr, const std::optional<QString>&, const QString&) override {}
};

// Reports may come from a background worker as well as from the event loop.
std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<AppErrorSink>& installed() {
    static std::shared_ptr<AppErrorSink> sink = std::make_shared<Nowhere>();
    return sink;
}

}  // namespace

std::shared_ptr<AppErrorSink> AppErrors::sink() {
    std::lock_guard lock(sinkMutex());
    return installed();
}

void AppErrors::setSink(std::shared_ptr<AppErrorSink> sink) {
    if (!sink) sink = std::make_shared<Nowhere>();
    std::lock_guard lock(sinkMutex());
    installed() = std::move(sink);
}

void AppErrors::report(std::exception_ptr error, const std::optional<QString>& stack, const QString& area) noexcept {
    try {
        auto current = sink();
        if (current) current->report(std::move(error), stack, area);
    } catch (...) {
        // A failing sink must never take the caller's own error handling down with it.
    }
}

QString EngineStoppedError::toString() const { return QStringLiteral("Playback stopped: ") + message(); }

}  // namespace route_core
