/*
 * Builds the next state when a request is logged, and a text form of the state; both leave the
 * current object unchanged.
 */
#include "features/automation/domain/desktop_automation_state.h"

#include <QStringList>

namespace vepra {

DesktopAutomationState DesktopAutomationState::withEntry(foundation::RequestLogEntryPtr entry) const {
    QList<foundation::RequestLogEntryPtr> next;
    next.reserve(kLogLength);
    next.append(std::move(entry));
    for (const auto& e : log) {
        // The new entry already counts, so a full log of 20 keeps its 19 newest and loses the
        // oldest.
        if (next.size() >= kLogLength) break;
        next.append(e);
    }
    return withLog(std::move(next));
}

QString DesktopAutomationState::toString() const {
    QStringList entries;
    for (const auto& e : log) {
        if (!e) continue;
        entries << QStringLiteral("%1 %2 %3 %4").arg(e->time.toIso8601(), e->method, e->path).arg(e->status);
    }
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    // One arg call fills all four places in a single pass, so a "%2" inside the error or the log
    // stays as text.
    return QStringLiteral("DesktopAutomationState(enabled: %1, listening: %2, error: %3, log: [%4])")
        .arg(flag(enabled), flag(listening), error ? *error : QStringLiteral("null"),
             entries.join(QStringLiteral(", ")));
}

}  // namespace vepra
