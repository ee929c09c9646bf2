/*
 * Hands runTask the task of a by-value lambda coroutine called in place.
 */
#include <QCoro/QCoroTask>

QCoro::Task<int> value();
template <class T> T runTask(QCoro::Task<T> task);

int slip(int base) {
    return runTask([=]() -> QCoro::Task<int> {
        const int got = co_await value();
        co_return got + base;
    }());
}
