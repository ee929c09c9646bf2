#pragma once

#include "foundation/core/errors.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace foundation {

// Where every reported error goes; the brand layer installs the one that sends it.
class AppErrorSink {
public:
    virtual ~AppErrorSink() = default;
    virtual void report(std::exception_ptr error, const std::optional<QString>& stack, const QString& area) = 0;
};

// The process-wide error sink. Until one is installed, reports go to the "vepra.errors" log, so
// a developer's run without the brand layer still shows its failures.
class AppErrors {
public:
    static std::shared_ptr<AppErrorSink> sink();
    // Installed once at start-up; null puts back the logging default.
    static void setSink(std::shared_ptr<AppErrorSink> sink);

    // Hands the error to the sink. Never throws, whatever the sink does.
    static void report(std::exception_ptr error, const std::optional<QString>& stack, const QString& area) noexcept;

    // Any thrown value, for callers that hold the error itself rather than a caught pointer.
    template <class E>
    requires(!std::is_same_v<std::decay_t<E>, std::exception_ptr>) static void report(
        E&& error, const std::optional<QString>& stack, const QString& area) noexcept {
        std::exception_ptr ptr;
        try {
            ptr = std::make_exception_ptr(std::forward<E>(error));
        } catch (...) {
            return;
        }
        report(std::move(ptr), stack, area);
    }
};

// Reports the exception being handled, for a catch block. Never throws.
void reportCurrent(const QString& area) noexcept;

// Reported when the player stops in error; its text is "Playback stopped: <message>".
class EngineStoppedError : public Exception {
public:
    using Exception::Exception;
    QString toString() const override;
};

}  // namespace foundation
