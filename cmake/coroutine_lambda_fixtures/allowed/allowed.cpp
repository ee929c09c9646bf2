// Forms the check lets through.
#include <QCoro/QCoroTask>

#include <functional>
#include <vector>

QCoro::Task<int> value();
QCoro::Task<void> use(std::function<QCoro::Task<void>()> body);

QCoro::Task<void> forms(std::vector<std::function<int()>> calls) {
    int seen = 0;
    // Named: the closure outlives the task.
    auto reading = [&]() -> QCoro::Task<void> { seen = co_await value(); };
    auto task = reading();
    co_await std::move(task);
    // Captures nothing: what it reads are its parameters, copied into the coroutine's frame.
    auto doubled = [](int v) -> QCoro::Task<int> { co_return v * 2; }(seen);
    seen = co_await std::move(doubled);
    // Not a coroutine.
    const int now = [&] { return seen + 1; }();
    // Handed on: the callee keeps the closure while it runs it.
    co_await use([&]() -> QCoro::Task<void> { seen = co_await value(); });
    // An index, then a call.
    seen += calls[0]() + now;
    // In a comment: [&]() -> QCoro::Task<void> { co_await value(); }();
    const char* text = "[&]() -> QCoro::Task<void> { co_await value(); }()";
    (void)text;
}
