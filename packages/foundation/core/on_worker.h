#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace foundation {

namespace detail {

template <class T>
struct WorkerOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <>
struct WorkerOutcome<void> {
    std::exception_ptr error;
};

}  // namespace detail

// The pool for work that a pool thread waits on (a blocking map inside `onWorker`). Mapped on the
// global pool, two such waits on a two-thread pool hold both threads while their pieces queue
// behind them, and nothing moves again. Its threads only run pieces, never wait on a pool.
inline QThreadPool& innerWorkers() {
    static QThreadPool* pool = new QThreadPool;  // never deleted: a piece may still run as the process ends
    return *pool;
}

// Runs `f` on a pool thread and resumes with its value where it was awaited. What `f` throws is
// carried back and rethrown there as itself: QtConcurrent would wrap it in QUnhandledException.
// `f` is taken by value, so what it captures lives until it has run.
template <class F, class T = std::invoke_result_t<F&>>
QCoro::Task<T> onWorker(F f) {
    // The outcome is moved out where it was awaited: a future's result would be copied there, on
    // the caller's thread, and a large value (a parsed route) costs that thread its copy.
    auto outcome = std::make_shared<detail::WorkerOutcome<T>>();
    auto work = [f = std::move(f), outcome]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                f();
            } else {
                outcome->value.emplace(f());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
    };
    // A named future: GCC mishandles temporaries with captures inside a co_await.
    QFuture<void> future = QtConcurrent::run(std::move(work));
    co_await future;
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*outcome->value);
}

}  // namespace foundation
