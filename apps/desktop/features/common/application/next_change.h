#pragma once

#include "features/common/application/notifier.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace vepra {

// Awaits the holder's next `changed` (or its destruction) and resumes once, from the event loop.
// QCoro's signal awaiter queues one resume per emission, so a holder that changes twice before
// the waiter runs would resume it twice; this one fires once whatever happens meanwhile.
// Re-check the holder through a QPointer after the wait.
class NextChange {
public:
    explicit NextChange(Notifier& notifier) : notifier_(&notifier) {}

    bool await_ready() const noexcept { return notifier_.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting) {
        auto shared = std::make_shared<Shared>();
        shared->waiting = waiting;
        auto fire = [shared] {
            if (shared->fired) return;
            shared->fired = true;
            QObject::disconnect(shared->changed);
            QObject::disconnect(shared->destroyed);
            const auto handle = shared->waiting;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        };
        shared->changed = QObject::connect(notifier_.data(), &Notifier::changed, fire);
        shared->destroyed = QObject::connect(notifier_.data(), &QObject::destroyed, fire);
    }

    void await_resume() const noexcept {}

private:
    struct Shared {
        std::coroutine_handle<> waiting;
        QMetaObject::Connection changed;
        QMetaObject::Connection destroyed;
        bool fired = false;
    };
    QPointer<Notifier> notifier_;
};

inline NextChange nextChange(Notifier& notifier) { return NextChange(notifier); }

}  // namespace vepra
