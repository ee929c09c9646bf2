/*
 * Exercises the building blocks that hold and connect application state: notifiers, values derived
 * from them, asynchronous results, the provider container and the schedulers. Signal spies count
 * emissions, and a log of constructions and destructions shows the lifetimes the container gives
 * its services. The timing tests use a manual clock where exact milliseconds matter and the real
 * event loop for the Qt scheduler.
 */
#include "features/common/application/async_value.h"
#include "features/common/application/common_providers.h"
#include "features/common/application/derived_value.h"
#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "testing/manual_scheduler.h"
#include "testing/run_task.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <stdexcept>

namespace vepra {
namespace {

struct Counter {
    int n = 0;
    QString label;
    bool operator==(const Counter&) const = default;
    Counter withN(int v) const {
        Counter c = *this;
        c.n = v;
        return c;
    }
};

class CounterNotifier : public StateNotifier<Counter> {
public:
    void set(int n) { setState(state().withN(n)); }
};

TEST(StateNotifier, ReplacesStateAndEmitsOncePerChange) {
    CounterNotifier holder;
    QSignalSpy spy(&holder, &Notifier::changed);
    holder.set(1);
    holder.set(2);
    EXPECT_EQ(holder.state(), (Counter{2, {}}));
    EXPECT_EQ(spy.count(), 2);
}

TEST(DerivedValue, AnnouncesOnlyRealChanges) {
    CounterNotifier a;
    CounterNotifier b;
    // The result runs false, true, true, false over the four changes below, so only the second and
    // the fourth are announced.
    DerivedValue<bool> bothPositive({&a, &b}, [&] { return a.state().n > 0 && b.state().n > 0; });
    QSignalSpy spy(&bothPositive, &Notifier::changed);
    a.set(1);  // still false
    b.set(1);  // true
    a.set(5);  // still true
    b.set(0);  // false
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(bothPositive.value());
}

TEST(AsyncValue, TellsLoadingDataAndFailureApart) {
    const auto loading = AsyncValue<int>::loading();
    const auto data = AsyncValue<int>::data(3);
    const auto failure = AsyncValue<int>::failure(std::make_exception_ptr(foundation::StateError("x")));
    EXPECT_TRUE(loading.isLoading());
    EXPECT_EQ(*data.valueOrNull(), 3);
    // A failure yields a null pointer, not a default value, so callers must test before
    // dereferencing.
    EXPECT_EQ(failure.valueOrNull(), nullptr);
    EXPECT_EQ(failure.errorText(), QStringLiteral("Bad state: x"));
    EXPECT_EQ(data, AsyncValue<int>::data(3));
    EXPECT_NE(data, loading);
    EXPECT_EQ(failure, failure);
}

struct Log {
    QStringList lines;
};
struct Service {
    // Both ends of the lifetime are logged through a reference, so the Log must outlive the
    // container that owns the service.
    Service(Log& into, QString called) : log(into), name(std::move(called)) { log.lines << "make " + name; }
    ~Service() { log.lines << "drop " + name; }
    Log& log;
    QString name;
};

// The providers below are made at namespace scope and cannot capture a test's local log, so each
// test points this at its own before reading them.
Log* gLog = nullptr;
inline const Provider<Service> baseProvider{
    QStringLiteral("base"), [](ProviderContainer&) { return std::make_unique<Service>(*gLog, "base"); }};
inline const Provider<Service> topProvider{QStringLiteral("top"), [](ProviderContainer& c) {
                                               // Reading the base first is what makes it a
                                               // dependency: it is logged before "top" and dropped
                                               // after it.
                                               c.read(baseProvider);
                                               return std::make_unique<Service>(*gLog, "top");
                                           }};
extern const Provider<Service> loopProvider;
inline const Provider<Service> loopProvider{QStringLiteral("loop"), [](ProviderContainer& c) {
                                                // The factory asks for itself before it makes
                                                // anything, so the read throws and no "loop" line
                                                // gets into the log.
                                                c.read(loopProvider);
                                                return std::make_unique<Service>(*gLog, "loop");
                                            }};

TEST(ProviderContainer, MakesOnceInDependencyOrderAndDropsInReverse) {
    Log log;
    gLog = &log;
    {
        ProviderContainer container;
        Service& top = container.read(topProvider);
        EXPECT_EQ(&top, &container.read(topProvider));
        EXPECT_THROW(container.read(loopProvider), foundation::StateError);
    }
    // Compared after the inner scope has ended, because the drop lines appear only when the
    // container is destroyed.
    EXPECT_EQ(log.lines, (QStringList{"make base", "make top", "drop top", "drop base"}));
}

TEST(ProviderContainer, OverridesReplaceHowAServiceIsMade) {
    Log log;
    gLog = &log;
    ProviderContainer container;
    container.override(baseProvider, [&](ProviderContainer&) { return std::make_unique<Service>(log, "fake"); });
    // Making "top" also reads the base, which is already the replacement by then; the next line
    // confirms it.
    EXPECT_EQ(container.read(topProvider).name, "top");
    EXPECT_EQ(container.read(baseProvider).name, "fake");
    EXPECT_THROW(container.override(baseProvider, nullptr), foundation::StateError);
}

TEST(Scheduler, DelayCompletesWhenTheSchedulerSaysSo) {
    testing_support::ManualScheduler scheduler;
    bool done = false;
    // The closure is named so that its captures stay alive while the coroutine is suspended;
    // called as a temporary it would leave them dangling.
    auto waiterBody = [&]() -> QCoro::Task<void> {
        co_await delay(scheduler, std::chrono::seconds(2));
        done = true;
    };
    auto waiter = waiterBody();
    // One millisecond short of the two seconds; events are processed so that an early completion
    // would be seen. The last millisecond then makes exactly 2000.
    scheduler.advance(std::chrono::milliseconds(1999));
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(testing_support::waitUntil([&] { return done; }));
}

TEST(Scheduler, QtSchedulerFiresRepeatingCallsUntilCancelled) {
    QtScheduler scheduler;
    int fired = 0;
    auto call = scheduler.every(std::chrono::milliseconds(5), [&] { ++fired; });
    EXPECT_TRUE(testing_support::waitUntil([&] { return fired >= 3; }));
    call.reset();
    const int seen = fired;
    bool once = false;
    // A single 20 ms call keeps the event loop running for about four periods of the 5 ms one, so
    // a repeat that survived its reset would raise the count.
    auto single = scheduler.after(std::chrono::milliseconds(20), [&] { once = true; });
    EXPECT_TRUE(testing_support::waitUntil([&] { return once; }));
    EXPECT_EQ(fired, seen);
}

}  // namespace
}  // namespace vepra
