#include "testing/fake_tools.h"
#include "testing/patience.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace testing_support {
namespace {

// Tools that run at once, as the scanner and the player run them, each log many long calls; every
// call must come back whole, with its own arguments and nothing of another's.
TEST(FakeToolsCallLog, CallsOfToolsRunningAtOnceComeBackWhole) {
    FakeTools fakes;
    struct Writer {
        QString tool;
        QString first;
    };
    const std::vector<Writer> writers = {{"adb", "version"}, {"pymobiledevice3", "version"}, {"python3", "--version"}};
    constexpr int kCalls = 40;
    // Long arguments: a log written piece by piece would be split between them.
    const QString filler = QString(3000, QChar('x'));

    std::vector<std::unique_ptr<QProcess>> loops;
    for (const Writer& w : writers) {
        auto p = std::make_unique<QProcess>();
        p->setProgram("/bin/sh");
        p->setArguments({"-c",
                         "i=0; while [ $i -lt " + QString::number(kCalls) +
                             " ]; do \"$0\" \"$1\" \"$i\" \"$2\" >/dev/null 2>&1; i=$((i+1)); done",
                         fakes.toolPath(w.tool), w.first, filler});
        p->start();
        loops.push_back(std::move(p));
    }
    for (auto& p : loops) {
        // A hundred and twenty starts of the fake: a loaded machine may take minutes.
        ASSERT_TRUE(p->waitForFinished(static_cast<int>(4 * kPatience.count())));
        ASSERT_EQ(p->exitStatus(), QProcess::NormalExit);
    }

    const QList<FakeTools::Call> calls = fakes.calls();
    ASSERT_EQ(calls.size(), static_cast<qsizetype>(writers.size()) * kCalls);
    for (const Writer& w : writers) {
        int next = 0;
        for (const FakeTools::Call& c : calls) {
            if (c.tool != w.tool) continue;
            // Each loop's calls stay in its own order.
            ASSERT_EQ(c.args, QStringList({w.first, QString::number(next), filler})) << w.tool.toStdString();
            ++next;
        }
        EXPECT_EQ(next, kCalls) << w.tool.toStdString();
    }
}

TEST(FakeToolsCallLog, ALineStillBeingWrittenIsNotACall) {
    FakeTools fakes;
    QProcess p;
    p.start(fakes.toolPath("adb"), {"version"});
    ASSERT_TRUE(p.waitForFinished(static_cast<int>(kPatience.count())));

    QFile log(fakes.stateDir() + "/calls.log");
    ASSERT_TRUE(log.open(QIODevice::Append));
    log.write(
        "adb\x1f"
        "dev");
    log.close();

    const QList<FakeTools::Call> calls = fakes.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].tool, "adb");
    EXPECT_EQ(calls[0].args, QStringList({"version"}));
}

}  // namespace
}  // namespace testing_support
