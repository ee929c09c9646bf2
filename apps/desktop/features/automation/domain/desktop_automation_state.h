#pragma once

#include "foundation/loopback/control_types.h"

#include <QList>
#include <QString>

#include <optional>

namespace vepra {

// Whether the control interface should run and whether it does, with the newest requests.
struct DesktopAutomationState {
    static constexpr int kLogLength = 20;

    // The user's choice.
    bool enabled = false;
    // A server is bound and serving.
    bool listening = false;
    // Why the last bind failed.
    std::optional<QString> error;
    // Newest first, at most kLogLength; entries compare by identity.
    QList<foundation::RequestLogEntryPtr> log;

    bool operator==(const DesktopAutomationState&) const = default;

    DesktopAutomationState withEnabled(bool v) const {
        auto s = *this;
        s.enabled = v;
        return s;
    }
    DesktopAutomationState withListening(bool v) const {
        auto s = *this;
        s.listening = v;
        return s;
    }
    DesktopAutomationState withError(std::optional<QString> v) const {
        auto s = *this;
        s.error = std::move(v);
        return s;
    }
    DesktopAutomationState withLog(QList<foundation::RequestLogEntryPtr> v) const {
        auto s = *this;
        s.log = std::move(v);
        return s;
    }
    // The log with the entry in front, cut to its length.
    DesktopAutomationState withEntry(foundation::RequestLogEntryPtr entry) const;

    // "DesktopAutomationState(enabled: true, listening: false, error: null, log: [...])"
    QString toString() const;
};

}  // namespace vepra
