#include <QCoro/QCoroTask>

QCoro::Task<int> value();

struct Holder {
    int seen = 0;
    void start();
    QCoro::Task<void> running;
};

void Holder::start() {
    running = [this,
               &seen = seen]()
        -> QCoro::Task<void>
    {
        // A nested lambda's own body does not hide the outer coroutine.
        auto inner = [] { return 1; };
        seen = co_await value() + inner();
    }();
}
