#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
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
    auto work = [f = std::move(f)]() mutable {
        detail::WorkerOutcome<T> out;
        try {
            if constexpr (std::is_void_v<T>) {
                f();
            } else {
                out.value.emplace(f());
            }
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    };
    // A named future: GCC mishandles temporaries with captures inside a co_await.
    QFuture<detail::WorkerOutcome<T>> future = QtConcurrent::run(std::move(work));
    detail::WorkerOutcome<T> outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*outcome.value);
}

}  // namespace foundation
