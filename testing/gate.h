#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>

namespace testing_support {

// A gate that coroutines wait on until the test opens it: holds a fake handler or peer in the
// middle of its work.
class Gate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isOpen() const { return open_; }
    int waiting() const { return waiting_; }
    void open() {
        open_ = true;
        emit opened();
    }

    QCoro::Task<void> wait() {
        if (open_) co_return;
        ++waiting_;
        co_await qCoro(this, &Gate::opened);
        --waiting_;
    }

signals:
    void opened();

private:
    bool open_ = false;
    int waiting_ = 0;
};

}  // namespace testing_support
