/*
 * Checks that a coroutine waiting in nextChange resumes once, from the event loop and not inside
 * setState, and also resumes when the holder goes away.
 */
#include "features/common/application/next_change.h"
#include "features/common/application/notifier.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <memory>

namespace vepra {
namespace {

class Holder : public StateNotifier<int> {
public:
    void set(int v) { setState(v); }
};

TEST(NextChange, ResumesOnceThoughTheHolderChangesAgainBeforeTheWaiterRuns) {
    Holder holder;
    int resumed = 0;
    auto waiter = [](Holder& h, int& count) -> QCoro::Task<void> {
        co_await nextChange(h);
        ++count;
    }(holder, resumed);
    holder.set(1);
    holder.set(2);
    holder.set(3);
    EXPECT_EQ(resumed, 0);  // never inside the emission
    EXPECT_TRUE(testing_support::waitUntil([&] { return resumed == 1; }));
    // Extra rounds of the event loop give a wrong second resumption the chance to show.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(resumed, 1);
}

TEST(NextChange, ResumesWhenTheHolderIsDestroyed) {
    auto holder = std::make_unique<Holder>();
    bool resumed = false;
    auto waiter = [](Holder& h, bool& flag) -> QCoro::Task<void> {
        co_await nextChange(h);
        flag = true;
    }(*holder, resumed);
    // The waiter is still suspended here; after resuming it touches only the flag, as its holder
    // reference is dangling.
    holder.reset();
    EXPECT_TRUE(testing_support::waitUntil([&] { return resumed; }));
}

}  // namespace
}  // namespace vepra
