#pragma once

#include "testing/patience.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace testing_support {

// Runs the event loop until `done` holds or the deadline passes; true when it held. The thread
// sleeps in the event loop between events: `done` is asked after each batch of events and on a
// short timer, for what another thread changes without posting an event here.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPatience) {
    if (done()) return true;
    QDeadlineTimer deadline(timeout);
    // A thread without an event loop has nothing to wait on but the clock.
    if (!QAbstractEventDispatcher::instance()) {
        while (!done()) {
            if (deadline.hasExpired()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    QTimer recheck;
    recheck.setTimerType(Qt::PreciseTimer);
    recheck.start(std::chrono::milliseconds(5));
    QTimer limit;
    limit.setTimerType(Qt::PreciseTimer);
    limit.setSingleShot(true);
    limit.start(std::max(std::chrono::milliseconds(0), timeout));
    // Without a time limit processEvents blocks until an event comes; with one it never does.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

namespace detail {
template <class T>
struct Outcome {
    bool finished = false;
    std::optional<T> value;
    std::exception_ptr error;
};
template <>
struct Outcome<void> {
    bool finished = false;
    std::exception_ptr error;
};

// The awaiting coroutine catches everything: QCoro's own waitFor hangs when the task throws.
template <class T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            out->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->finished = true;
}
}  // namespace detail

// Runs a task to completion on the event loop and returns its value, rethrowing what it threw.
template <class T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = kPatience) {
    // Shared so a task that outlives a timed-out wait still writes somewhere valid.
    auto out = std::make_shared<detail::Outcome<T>>();
    auto driver = detail::drive<T>(std::move(task), out);
    if (!waitUntil([&] { return out->finished; }, timeout)) {
        throw std::runtime_error("task did not finish in time");
    }
    if (out->error) std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>) return std::move(*out->value);
}

// A task started on the event loop and left to run while the test moves timers or peers.
template <class T>
struct StartedTask {
    std::shared_ptr<detail::Outcome<T>> out;
    std::shared_ptr<QCoro::Task<void>> driver;

    bool finished() const { return out->finished; }
    // The value once finished, rethrowing what it threw.
    T result() {
        if (!out->finished) throw std::runtime_error("task has not finished");
        if (out->error) std::rethrow_exception(out->error);
        if constexpr (!std::is_void_v<T>) return std::move(*out->value);
    }
};

template <class T>
StartedTask<T> startTask(QCoro::Task<T> task) {
    auto out = std::make_shared<detail::Outcome<T>>();
    auto driver = std::make_shared<QCoro::Task<void>>(detail::drive<T>(std::move(task), out));
    return StartedTask<T>{std::move(out), std::move(driver)};
}

}  // namespace testing_support
