/*
 * Proves that onWorker runs its work on another thread, resumes the awaiting coroutine on the
 * caller's thread, and carries values, exceptions and captures across. runTask drives each task to
 * its end on the test's thread, so assertions placed after it see the finished state.
 */
#include "foundation/core/errors.h"
#include "foundation/core/on_worker.h"
#include "testing/run_task.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace foundation;
using testing_support::runTask;

namespace {

struct Threads {
    QThread* worker = nullptr;
    QThread* resumed = nullptr;
    int value = 0;
};

QCoro::Task<Threads> whereItRan() {
    Threads seen;
    // The reference to seen stays valid because seen lives in the coroutine's frame, which is
    // suspended until the work has finished.
    auto working = onWorker([&seen] {
        seen.worker = QThread::currentThread();
        return 42;
    });
    seen.value = co_await std::move(working);
    seen.resumed = QThread::currentThread();
    co_return seen;
}

}  // namespace

TEST(OnWorker, RunsOffTheLoopAndResumesOnIt) {
    const Threads seen = runTask(whereItRan());
    EXPECT_EQ(seen.value, 42);
    EXPECT_NE(seen.worker, nullptr);
    EXPECT_NE(seen.worker, QThread::currentThread());
    EXPECT_EQ(seen.resumed, QThread::currentThread());
}

TEST(OnWorker, WhatTheWorkThrowsArrivesAsItself) {
    EXPECT_THROW(
        {
            try {
                runTask(onWorker([]() -> QString { throw FormatException(QStringLiteral("not a route")); }));
            } catch (const FormatException& e) {
                EXPECT_EQ(e.message(), QStringLiteral("not a route"));
                throw;
            }
        },
        FormatException);
    EXPECT_THROW(runTask(onWorker([]() -> int { throw 7; })), int);
    EXPECT_THROW(runTask(onWorker([] { throw StateError(QStringLiteral("no value")); })), StateError);
}

TEST(OnWorker, WorkWithoutAValueRunsOnceWithItsOwnCaptures) {
    auto runs = std::make_shared<std::atomic<int>>(0);
    auto owned = std::make_unique<int>(5);
    // Capturing a unique_ptr makes the lambda move-only, so onWorker has to accept work it cannot
    // copy. A second run would leave 10, not 5.
    runTask(onWorker([runs, owned = std::move(owned)] { *runs += *owned; }));
    EXPECT_EQ(runs->load(), 5);
}
