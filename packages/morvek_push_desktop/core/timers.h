#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace morvek_push {

// A pending one-shot timer; destroying it cancels it.
class PushTimer {
public:
    virtual ~PushTimer() = default;
};

// Where the push client gets its waits (back-off, retries, receipts, in-app delays), so tests
// can shorten them and see what was asked for.
class PushTimers {
public:
    virtual ~PushTimers() = default;
    // Calls `fn` once on the event loop after `delay`.
    virtual std::unique_ptr<PushTimer> after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;

    // Real timers on the Qt event loop.
    static std::shared_ptr<PushTimers> system();
};

// A signal fired at most once; awaiting it after it fired completes at once.
class OneShot : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void fire();
    bool fired() const { return fired_; }
    // Completes when fired.
    QCoro::Task<void> wait();

signals:
    void done();

private:
    bool fired_ = false;
};

// Completes after `delay` on the given timers.
QCoro::Task<void> sleepFor(std::shared_ptr<PushTimers> timers, std::chrono::milliseconds delay);

// Completes after `delay` or as soon as `wake` fires, whichever comes first.
QCoro::Task<void> sleepOrWake(std::shared_ptr<PushTimers> timers, std::chrono::milliseconds delay, OneShot* wake);

// Uniform in [0, 1); the jitter of every repeated wait.
using RandomUnit = std::function<double()>;
RandomUnit systemRandomUnit();

// base x 1000 x (0.8 + 0.4 r) milliseconds, rounded to the nearest millisecond.
std::chrono::milliseconds jittered(double baseSeconds, double r);

}  // namespace morvek_push
