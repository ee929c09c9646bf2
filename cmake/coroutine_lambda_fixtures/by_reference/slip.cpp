/*
 * Calls a by-reference lambda coroutine where it is written, keeping its task.
 */
#include <QCoro/QCoroTask>

QCoro::Task<int> value();

void slip() {
    int seen = 0;
    auto task = [&]() -> QCoro::Task<void> { seen = co_await value(); }();
}
