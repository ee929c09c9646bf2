#include "features/common/data/scheduler.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

namespace vepra {
namespace {

class QtCall final : public ScheduledCall {
public:
    QtCall(std::chrono::milliseconds interval, bool single, std::function<void()> fn) : timer_(new QTimer) {
        timer_->setSingleShot(single);
        timer_->setInterval(interval);
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(fn));
        timer_->start();
    }
    // The call may be dropped from inside its own callback, so the timer goes later.
    ~QtCall() override {
        timer_->stop();
        timer_->deleteLater();
    }

private:
    QTimer* timer_;
};

// Emits once when its call fires; lives in the awaiting coroutine's frame.
class Trigger : public QObject {
    Q_OBJECT
signals:
    void fired();
};

}  // namespace

std::unique_ptr<ScheduledCall> QtScheduler::after(std::chrono::milliseconds delay, std::function<void()> fn) {
    return std::make_unique<QtCall>(delay, true, std::move(fn));
}

std::unique_ptr<ScheduledCall> QtScheduler::every(std::chrono::milliseconds period, std::function<void()> fn) {
    return std::make_unique<QtCall>(period, false, std::move(fn));
}

QCoro::Task<void> delay(Scheduler& scheduler, std::chrono::milliseconds delay) {
    Trigger trigger;
    bool done = false;
    auto call = scheduler.after(delay, [&] {
        done = true;
        emit trigger.fired();
    });
    if (!done) co_await qCoro(&trigger, &Trigger::fired);
}

}  // namespace vepra

#include "scheduler.moc"
