#include "features/phone/data/location_helper.h"
#include "testing/fake_tools.h"
#include "testing/run_task.h"

#include <QFile>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::runTask;

const QString kHelperUdid = QStringLiteral("00008030-001A2B3C4D5E802E");

class LocationHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        VEPRA_NEEDS_SHELL_FAKES();
        launch_ = ToolCommand{tools_.install("vepra_location"), {}};
    }

    std::unique_ptr<LocationHelper> started(LocationHelper::Limits limits = {}) {
        return runTask(LocationHelper::start(runner_, launch_, kHelperUdid, Pmd3Route::userspace, limits));
    }

    QList<QStringList> told() {
        QList<QStringList> words;
        for (const auto& record : tools_.helperTold(kHelperUdid)) words << record.words;
        return words;
    }

    testing_support::FakeTools tools_{{"pymobiledevice3"}};
    SystemProcessRunner runner_;
    ToolCommand launch_;
};

// Requests sent one after another without waiting are each answered with their own answer, in
// order, and the phone is told them in that order.
TEST_F(LocationHelperTest, RequestsSentTogetherAreAnsweredInOrderEachWithItsOwnAnswer) {
    tools_.setOption("helper.delay", "0.05");
    tools_.setOption("helper.error.clear", "internal");
    auto helper = started();
    auto first = helper->set(52.5, 4.25);
    auto second = helper->clear();
    auto third = helper->set(-33.8688, 151.2093);
    const HelperAnswer a = runTask(std::move(first));
    const HelperAnswer b = runTask(std::move(second));
    const HelperAnswer c = runTask(std::move(third));
    EXPECT_TRUE(a.ok());
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(*b.kind, "internal");
    EXPECT_EQ(b.text, "clear failed");
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(told(), (QList<QStringList>{{"set", "52.5", "4.25"}, {"set", "-33.8688", "151.2093"}}));
    EXPECT_EQ(tools_.helperStarts(kHelperUdid), QStringList{"userspace"});
}

// A helper that hangs in a call is given up at the limit, and one that cannot connect says why.
TEST_F(LocationHelperTest, AHangAndAFailedConnectEachEndInTheirKind) {
    tools_.setOption("helper.delay", "30");
    LocationHelper::Limits limits;
    limits.request = std::chrono::milliseconds(300);
    auto helper = started(limits);
    const HelperAnswer hung = runTask(helper->set(1, 2));
    ASSERT_FALSE(hung.ok());
    EXPECT_EQ(*hung.kind, "timeout");
    EXPECT_EQ(helperFailureText(*hung.kind, hung.text), "The iPhone did not answer in time.");
    helper.reset();

    tools_.setOption("helper.delay", "0");
    tools_.setOption("helper.fail", "not_paired");
    try {
        started();
        FAIL() << "the helper was taken as ready";
    } catch (const LocationHelperException& e) {
        EXPECT_EQ(e.kind(), "not_paired");
        EXPECT_EQ(helperFailureText(e.kind(), e.message()),
                  "The iPhone does not trust this computer yet. Unlock it and tap Trust.");
    }
}

// A Python traceback never reaches a sentence: only the first line of an unknown kind's text.
TEST(LocationHelperText, UnknownKindsKeepOnlyTheFirstLineOfTheirText) {
    EXPECT_EQ(helperFailureText("internal", "KeyError: 'x'\nTraceback (most recent call last):\n  File \"a.py\""),
              "The iPhone helper failed: KeyError: 'x'");
    EXPECT_EQ(helperFailureText("bad_request", ""), "The iPhone helper failed.");
    EXPECT_EQ(helperFailureText("image_offline", "https://raw.githubusercontent.com/x"),
              "The iPhone's developer image could not be downloaded: this computer is offline");
    EXPECT_EQ(helperConnectForm(Pmd3Route::lockdown), "lockdown");
    EXPECT_EQ(helperConnectForm(Pmd3Route::tunneld), "tunneld");
    EXPECT_EQ(helperConnectForm(Pmd3Route::userspace), "userspace");
}

// The helper ends when its input closes, so it can never outlive the program.
TEST_F(LocationHelperTest, ClosingSaysByeAndTheHelperEnds) {
    auto helper = started();
    const qint64 pid = helper->pid();
    helper->close();
    EXPECT_TRUE(testing_support::waitUntil([&] { return !helper->running(); }));
    EXPECT_FALSE(testing_support::processAlive(pid));
}

}  // namespace
}  // namespace vepra
