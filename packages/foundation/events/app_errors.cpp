#include "foundation/events/app_errors.h"

#include <QLoggingCategory>

#include <mutex>

Q_LOGGING_CATEGORY(lcAppErrors, "vepra.errors")

namespace foundation {

namespace {

class ToLog final : public AppErrorSink {
public:
    void report(std::exception_ptr error, const std::optional<QString>& stack, const QString& area) override {
        qCWarning(lcAppErrors).noquote() << area + QStringLiteral(": ") + describeException(error);
        if (stack) qCWarning(lcAppErrors).noquote() << *stack;
    }
};

// Reports may come from a background worker as well as from the event loop.
std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<AppErrorSink>& installed() {
    static std::shared_ptr<AppErrorSink> sink = std::make_shared<ToLog>();
    return sink;
}

}  // namespace

std::shared_ptr<AppErrorSink> AppErrors::sink() {
    std::lock_guard lock(sinkMutex());
    return installed();
}

void AppErrors::setSink(std::shared_ptr<AppErrorSink> sink) {
    if (!sink) sink = std::make_shared<ToLog>();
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

void reportCurrent(const QString& area) noexcept { AppErrors::report(std::current_exception(), std::nullopt, area); }

QString EngineStoppedError::toString() const { return QStringLiteral("Playback stopped: ") + message(); }

}  // namespace foundation
