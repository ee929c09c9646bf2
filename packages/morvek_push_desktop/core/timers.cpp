/*
 * Supplies the event-loop timers and awaitable waits used for retries and delays. A wait ends
 * through a OneShot, fired either by its timer or by an outside wake signal.
 */
#include "morvek_push_desktop/core/timers.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <cmath>

namespace morvek_push {
namespace {

class QtTimer final : public PushTimer {
public:
    QtTimer(std::chrono::milliseconds delay, std::function<void()> fn) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        // The timer is a member, so destroying this object stops it and the callback can no longer
        // run.
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [fn = std::move(fn)] { fn(); });
        timer_.start(delay);
    }

private:
    QTimer timer_;
};

class QtTimers final : public PushTimers {
public:
    std::unique_ptr<PushTimer> after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        return std::make_unique<QtTimer>(delay, std::move(fn));
    }
};

}  // namespace

std::shared_ptr<PushTimers> PushTimers::system() {
    static auto timers = std::make_shared<QtTimers>();
    return timers;
}

void OneShot::fire() {
    if (fired_) return;
    // Set before the signal, so a slot that calls fire() again does nothing.
    fired_ = true;
    emit done();
}

QCoro::Task<void> OneShot::wait() {
    // A signal already emitted will not come again, so waiting for it here would never end.
    if (fired_) co_return;
    co_await qCoro(this, &OneShot::done);
}

QCoro::Task<void> sleepFor(std::shared_ptr<PushTimers> timers, std::chrono::milliseconds delay) {
    OneShot wake;
    co_await sleepOrWake(std::move(timers), delay, &wake);
}

QCoro::Task<void> sleepOrWake(std::shared_ptr<PushTimers> timers, std::chrono::milliseconds delay, OneShot* wake) {
    if (wake->fired()) co_return;
    OneShot elapsed;
    QPointer<OneShot> target(&elapsed);
    QPointer<OneShot> woken(wake);
    // The returned timer has to be kept until the wait is over, since dropping it cancels the
    // delay.
    auto timer = timers->after(delay, [target] {
        if (target) target->fire();
    });
    auto forward = QObject::connect(wake, &OneShot::done, &elapsed, [target] {
        if (target) target->fire();
    });
    co_await elapsed.wait();
    QObject::disconnect(forward);
}

RandomUnit systemRandomUnit() {
    return [] { return QRandomGenerator::global()->generateDouble(); };
}

// Spreads waits by 20 percent either way: base 4 gives 3200 ms for r = 0 and 4000 ms for r = 0.5.
std::chrono::milliseconds jittered(double baseSeconds, double r) {
    return std::chrono::milliseconds(std::llround(baseSeconds * 1000.0 * (0.8 + 0.4 * r)));
}

}  // namespace morvek_push
