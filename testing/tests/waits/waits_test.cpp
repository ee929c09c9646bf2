#include "testing/run_task.h"

#include <QCoro/QCoroTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>

namespace testing_support {
namespace {

using namespace std::chrono_literals;

// A waiting test must leave the cores to the processes it waits for: a wait that spun used 80 % of
// a core, 1.6 s of two. Sleeping costs 6-14 ms on a loaded machine (the wakes of the re-check
// timer); the bound leaves room for a busier one and is still far below a spin.
constexpr auto kMostCpuOfATwoSecondWait = 50ms;

std::chrono::nanoseconds processCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

TEST(Waits, WaitingTwoSecondsForATimerSleeps) {
    struct Case {
        const char* name;
        std::function<bool()> wait;
    };
    const Case cases[] = {
        {"waitUntil",
         [] {
             bool fired = false;
             QTimer::singleShot(2000, Qt::PreciseTimer, [&] { fired = true; });
             return waitUntil([&] { return fired; });
         }},
        {"runTask",
         [] {
             auto sleeping = []() -> QCoro::Task<bool> {
                 QTimer timer;
                 timer.setTimerType(Qt::PreciseTimer);
                 timer.setSingleShot(true);
                 timer.start(2s);
                 co_await timer;
                 co_return true;
             };
             return runTask(sleeping());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = processCpu();
        ASSERT_TRUE(c.wait());
        const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(processCpu() - before);
        EXPECT_LT(used, kMostCpuOfATwoSecondWait) << used.count() << " ms of CPU";
    }
}

// What another thread changes without posting an event here is seen on the wait's own timer.
TEST(Waits, SeesAChangeMadeOnAnotherThread) {
    std::atomic<bool> set = false;
    QThread* other = QThread::create([&] {
        QThread::msleep(100);
        set = true;
    });
    other->start();
    EXPECT_TRUE(waitUntil([&] { return set.load(); }));
    other->wait();
    delete other;
}

TEST(Waits, AConditionThatNeverHoldsEndsAtTheDeadline) {
    EXPECT_FALSE(waitUntil([] { return false; }, 50ms));
    EXPECT_THROW(runTask(
                     []() -> QCoro::Task<void> {
                         QTimer never;
                         never.start(1h);
                         co_await never;
                     }(),
                     50ms),
                 std::runtime_error);
}

}  // namespace
}  // namespace testing_support
