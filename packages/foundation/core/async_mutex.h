#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <deque>
#include <memory>

namespace foundation {

// Serialises coroutines on the event loop: one read-modify-write of a store at a time, so
// overlapping operations cannot lose each other's changes. `co_await mutex.lock()` gives a guard
// that releases on destruction; waiters resume in arrival order from the event loop.
class AsyncMutex {
    struct State {
        bool held = false;
        std::deque<std::coroutine_handle<>> waiters;
    };

public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Guard(Guard&& other) noexcept : state_(std::move(other.state_)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }

    private:
        void release() {
            if (!state_) return;
            auto state = std::move(state_);
            if (state->waiters.empty()) {
                state->held = false;
                return;
            }
            // Hand the lock to the next waiter; resume it from the loop, not inside this frame.
            auto next = state->waiters.front();
            state->waiters.pop_front();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
        }
        std::shared_ptr<State> state_;
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() {
            if (state->held) return false;
            state->held = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        Guard await_resume() { return Guard(state); }
    };

    Awaiter lock() { return Awaiter{state_}; }
    bool isLocked() const { return state_->held; }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace foundation
