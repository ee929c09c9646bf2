/*
 * Drives the first-launch gate and its notice with a store kept in memory, so that a test can hold
 * a read or a write half-way and look at the window in between. Until the read answers, the gate
 * shows a plain background; then it shows the app if the stored answer was yes, and the notice if
 * not. Accepting the notice swaps in the app and starts a write through the same store. The tests
 * open the read and write gates by hand, and when they do so decides which of these states they
 * see.
 */
#include "testing/gate.h"
#include "testing/run_task.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/notice/first_launch_gate.h"
#include "ui/notice/first_launch_notice.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

using testing_support::Gate;
using testing_support::waitUntil;

// notice.json in memory, with gates that hold the read and the write half-way.
struct NoticeFile {
    // No value stands for a file that does not exist; a failed write leaves this as it was.
    std::optional<QByteArray> bytes;
    Gate readGate;
    Gate writeGate;
    bool failWrite = false;
    // Raised after the bytes are stored, so a test that has waited for it can read them.
    int writesDone = 0;

    // Both lambdas keep a pointer to this NoticeFile, so it has to outlive the store and any read
    // or write still waiting at a gate.
    std::shared_ptr<const ui::NoticeStore> store() {
        return std::make_shared<ui::NoticeStore>(
            [this]() -> QCoro::Task<std::optional<QByteArray>> {
                co_await readGate.wait();
                co_return bytes;
            },
            [this](QByteArray data) -> QCoro::Task<void> {
                co_await writeGate.wait();
                // Thrown after the wait, so the failure comes while the write is under way, and
                // before bytes or writesDone change.
                if (failWrite) throw std::runtime_error("disk full");
                bytes = std::move(data);
                ++writesDone;
            });
    }
};

class FirstLaunch : public ::testing::Test {
protected:
    void SetUp() override { ui::UiLocalizations::setCurrent(ui::UiLocalizations::english()); }
    // Some tests switch to Persian, and the language is shared by the whole program, so it is set
    // back afterwards too.
    void TearDown() override { SetUp(); }
};

TEST_F(FirstLaunch, OnlyThePlainBackgroundShowsWhileTheFileIsRead) {
    NoticeFile file;
    file.bytes = QByteArray("{\"accepted\":true}");
    auto* app = new QLabel("app");
    ui::FirstLaunchGate gate(file.store(), app);
    gate.resize(400, 300);
    gate.show();
    QCoreApplication::processEvents();
    // No value means the answer is not known yet, which is not the same as false: the notice must
    // not flash up before a file that says accepted has been read.
    EXPECT_EQ(gate.accepted(), std::nullopt);
    EXPECT_NE(gate.shown(), app);
    EXPECT_EQ(gate.notice(), nullptr);
    EXPECT_EQ(gate.grab().toImage().pixelColor(200, 150), QColor(0xF6, 0xF7, 0xF8));
    file.readGate.open();
    ASSERT_TRUE(waitUntil([&] { return gate.accepted().has_value(); }));
    EXPECT_EQ(gate.accepted(), true);
    EXPECT_EQ(gate.shown(), app);
}

TEST_F(FirstLaunch, NotAcknowledgedShowsTheNoticeAndAcceptingShowsTheAppBeforeTheWrite) {
    // A plain no, JSON of another shape and, through the empty array, no file at all: each has to
    // count as not accepted.
    for (QByteArray content : {QByteArray("{\"accepted\":false}"), QByteArray("[true]"), QByteArray()}) {
        NoticeFile file;
        if (!content.isEmpty()) file.bytes = content;
        file.readGate.open();
        int terms = 0;
        auto* app = new QLabel("app");
        ui::FirstLaunchGate gate(file.store(), app);
        QObject::connect(&gate, &ui::FirstLaunchGate::termsRequested, [&] { ++terms; });
        gate.show();
        ASSERT_TRUE(waitUntil([&] { return gate.accepted().has_value(); }));
        ASSERT_NE(gate.notice(), nullptr);
        EXPECT_EQ(gate.shown(), gate.notice());
        gate.notice()->termsButton()->click();
        EXPECT_EQ(terms, 1);
        EXPECT_EQ(gate.notice()->acceptButton()->text(), "I understand");
        gate.notice()->acceptButton()->click();
        // The application is there at once; the file is still being written.
        EXPECT_EQ(gate.shown(), app);
        EXPECT_EQ(gate.accepted(), true);
        // The write gate is still closed, so the app cannot have waited for the write to finish.
        EXPECT_EQ(file.writesDone, 0);
        file.writeGate.open();
        ASSERT_TRUE(waitUntil([&] { return file.writesDone == 1; }));
        EXPECT_EQ(*file.bytes, "{\"accepted\":true}");
        EXPECT_EQ(gate.shown(), app);
    }
}

TEST_F(FirstLaunch, AFailedWriteKeepsTheAppAndTheNoticeReturnsNextStart) {
    NoticeFile file;
    file.readGate.open();
    file.writeGate.open();
    file.failWrite = true;
    auto* app = new QLabel("app");
    ui::FirstLaunchGate gate(file.store(), app);
    gate.show();
    ASSERT_TRUE(waitUntil([&] { return gate.notice() != nullptr; }));
    gate.notice()->acceptButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(gate.shown(), app);
    // A second gate over the same NoticeFile plays the next start: the failed write left bytes
    // unset, so there is no acceptance to read.
    ui::FirstLaunchGate nextStart(file.store(), new QLabel("app"));
    nextStart.show();
    ASSERT_TRUE(waitUntil([&] { return nextStart.accepted().has_value(); }));
    EXPECT_EQ(nextStart.accepted(), false);
}

TEST_F(FirstLaunch, AnAnswerAfterTheGateIsGoneIsDropped) {
    NoticeFile file;
    file.bytes = QByteArray("{\"accepted\":true}");
    {
        ui::FirstLaunchGate gate(file.store(), new QLabel("app"));
        gate.show();
        QCoreApplication::processEvents();
        // Shows that the read is already suspended when the FirstLaunchGate is destroyed; without
        // that the test would not reach the case it is about.
        EXPECT_EQ(file.readGate.waiting(), 1);
    }
    file.readGate.open();
    QCoreApplication::processEvents();
    EXPECT_EQ(file.readGate.waiting(), 0);
}

TEST_F(FirstLaunch, TheNoticeNamesTheProductInItsLanguage) {
    ui::UiLocalizations::setCurrent(ui::UiLocalizations::persian());
    ui::FirstLaunchNotice notice;
    bool found = false;
    for (QLabel* label : notice.findChildren<QLabel*>()) {
        if (label->text().startsWith("وپرا ابزاری برای تست")) found = true;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(notice.acceptButton()->text(), "متوجه شدم");
    EXPECT_EQ(notice.termsButton()->text(), "شرایط استفاده");
    // The switch comes before the second notice is built, and the first one is not looked at
    // again.
    ui::UiLocalizations::setCurrent(ui::UiLocalizations::english());
    ui::FirstLaunchNotice english;
    found = false;
    for (QLabel* label : english.findChildren<QLabel*>()) {
        if (label->text().startsWith("Vepra is a tool for testing")) found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(FirstLaunch, TheNoticeShowsWholeCentredAtMost480WideAndScrollsWhenTheWindowIsSmall) {
    for (const char* language : {"en", "fa"}) {
        ui::UiLocalizations::setCurrent(QString(language) == "fa" ? ui::UiLocalizations::persian()
                                                                  : ui::UiLocalizations::english());
        for (QSize window : {QSize(1280, 720), QSize(800, 600), QSize(420, 360), QSize(300, 240)}) {
            const std::string where =
                std::string(language) + " " + std::to_string(window.width()) + "x" + std::to_string(window.height());
            ui::FirstLaunchNotice notice;
            notice.setLayoutDirection(QString(language) == "fa" ? Qt::RightToLeft : Qt::LeftToRight);
            notice.resize(window);
            notice.show();
            ASSERT_TRUE(waitUntil([&] { return notice.acceptButton()->isVisible(); }));
            auto* scroll = notice.findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            QWidget* column = notice.acceptButton()->parentWidget();
            QWidget* viewport = scroll->viewport();
            const QRect inView(column->mapTo(viewport, QPoint(0, 0)), column->size());
            EXPECT_LE(column->width(), 480) << where;
            // QRect::center rounds down: a 480 wide column at x 400 in a 1280 wide viewport has
            // its centre at 639, one short of 640, hence the tolerance.
            EXPECT_NEAR(inView.center().x(), viewport->width() / 2.0, 1.5) << where;
            // 480 for the column and 24 on either side make 528: the windows 1280 and 800 wide
            // must reach the full width, those 420 and 300 wide only have to stay within it.
            if (window.width() >= 480 + 48) {
                EXPECT_EQ(column->width(), 480) << where;
            }
            // Every wrapped text gets the height its width needs, and no item overlaps the next.
            int lastBottom = -1;
            for (QWidget* item : column->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (!item->isVisible()) continue;
                if (item->hasHeightForWidth()) {
                    EXPECT_GE(item->height(), item->heightForWidth(item->width())) << where;
                }
                EXPECT_GE(item->y(), lastBottom) << where;
                // bottom() is the last line inside the item, so one is added: an item at y 24 and
                // 20 high ends at 43, and the next may start at 44. The check relies on the
                // children being listed in their order down the column.
                lastBottom = item->geometry().bottom() + 1;
            }
            EXPECT_EQ(notice.acceptButton()->width(), column->width()) << where;
            EXPECT_GE(notice.acceptButton()->height(), notice.acceptButton()->minimumSizeHint().height()) << where;
            // The column's height with the same 24 above and below as at the sides.
            const int needed = column->height() + 48;
            if (needed <= viewport->height()) {
                // All of it in view, in the middle.
                EXPECT_GE(inView.top(), 24) << where;
                EXPECT_LE(inView.bottom() + 1, viewport->height() - 24) << where;
                EXPECT_NEAR(inView.center().y(), viewport->height() / 2.0, 1.5) << where;
            } else {
                // Scrolling down brings the button into view whole.
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                QCoreApplication::processEvents();
                // Measured after the scrolling, as inView above holds the position from before it.
                const QRect button(notice.acceptButton()->mapTo(viewport, QPoint(0, 0)), notice.acceptButton()->size());
                EXPECT_TRUE(viewport->rect().contains(button)) << where;
                EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << where;
            }
        }
    }
}

}  // namespace
