/*
 * Names the coroutine's return type through an alias, on a mutable lambda.
 */
#include <QCoro/QCoroTask>

using Work = QCoro::Task<void>;
QCoro::Task<int> value();

void slip() {
    int seen = 0;
    auto task = [seen]() mutable -> Work {
        seen += co_await value();
    }
    ();
}
