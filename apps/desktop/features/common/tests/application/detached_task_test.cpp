/*
 * Checks that an exception from a task that is not awaited reaches the error sink with the area
 * given to runDetached.
 */
#include "features/common/application/detached_task.h"
#include "features/common/data/scheduler.h"
#include "foundation/events/app_errors.h"
#include "testing/manual_scheduler.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace vepra {
namespace {

class RecordingSink : public foundation::AppErrorSink {
public:
    void report(std::exception_ptr error, const std::optional<QString>&, const QString& area) override {
        reports << foundation::describeException(error) + " @ " + area;
    }
    QStringList reports;
};

TEST(RunDetached, ReportsWhatTheWorkThrowsWithItsArea) {
    auto sink = std::make_shared<RecordingSink>();
    foundation::AppErrors::setSink(sink);
    testing_support::ManualScheduler scheduler;
    // The scheduler is a parameter, not a capture: the closure dies with this statement while the
    // coroutine is still suspended in its delay.
    runDetached(
        [](Scheduler& s) -> QCoro::Task<void> {
            co_await delay(s, std::chrono::seconds(1));
            throw foundation::StateError("late");
        }(scheduler),
        "devices");
    // A task that ends normally must add no report, which the exact list comparison below proves.
    runDetached([]() -> QCoro::Task<void> { co_return; }(), "toolchain");
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_TRUE(testing_support::waitUntil([&] { return !sink->reports.isEmpty(); }));
    EXPECT_EQ(sink->reports, QStringList{"Bad state: late @ devices"});
    foundation::AppErrors::setSink(nullptr);
}

}  // namespace
}  // namespace vepra
