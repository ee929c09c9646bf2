#pragma once

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace vepra {

// A pending timer; destroying it cancels it.
class ScheduledCall {
public:
    virtual ~ScheduledCall() = default;
};

// Where holders get their timers, so tests can run a one-second debounce without waiting.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Calls `fn` once after `delay`.
    virtual std::unique_ptr<ScheduledCall> after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // Calls `fn` every `period` until cancelled.
    virtual std::unique_ptr<ScheduledCall> every(std::chrono::milliseconds period, std::function<void()> fn) = 0;
};

// Timers on the Qt event loop.
class QtScheduler final : public Scheduler {
public:
    std::unique_ptr<ScheduledCall> after(std::chrono::milliseconds delay, std::function<void()> fn) override;
    std::unique_ptr<ScheduledCall> every(std::chrono::milliseconds period, std::function<void()> fn) override;
};

// Completes after `delay` on the given scheduler.
QCoro::Task<void> delay(Scheduler& scheduler, std::chrono::milliseconds delay);

}  // namespace vepra
