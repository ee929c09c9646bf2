/*
 * Returns the task of a lambda coroutine called in place with step 2.
 */
#pragma once
#include <QCoro/QCoroTask>

QCoro::Task<int> value();

inline QCoro::Task<int> slip(int& total) {
    return [&total](int step) -> QCoro::Task<int> { co_return total + step + co_await value(); }(2);
}
