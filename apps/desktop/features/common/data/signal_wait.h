#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace vepra {

// Waits for one emission of a signal, or for the limit. A signal emitted again, or together with
// the limit, before the waiter runs must not resume it twice: every path goes through one shared
// state that resumes at most once and outlives the wait, so late deliveries find nothing to do.
// (QCoro's qCoro(sender, signal, timeout) resumes a waiter that has gone on when the signal's
// queued delivery comes after its timeout.)
class SignalWait {
public:
    template <typename T, typename Signal>
    SignalWait(T* sender, Signal signal, std::optional<std::chrono::milliseconds> limit)
        : state_(std::make_shared<State>()), context_(new QObject) {
        auto fire = [state = state_] {
            if (!state->waiting) return;
            std::coroutine_handle<> waiting = std::exchange(state->waiting, {});
            waiting.resume();
        };
        connection_ = QObject::connect(sender, signal, context_, fire, Qt::QueuedConnection);
        if (limit) QTimer::singleShot(*limit, context_, fire);
    }
    SignalWait(const SignalWait&) = delete;
    SignalWait& operator=(const SignalWait&) = delete;
    ~SignalWait() {
        state_->waiting = {};
        QObject::disconnect(connection_);
        context_->deleteLater();  // this may run inside one of its own deliveries
    }

private:
    struct State {
        std::coroutine_handle<> waiting;
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { state->waiting = waiting; }
        void await_resume() const noexcept {}
    };

public:
    Awaiter operator co_await() const noexcept { return Awaiter{state_}; }

private:
    std::shared_ptr<State> state_;
    QObject* context_;
    QMetaObject::Connection connection_;
};

}  // namespace vepra
