// The window on a real X server (Xvfb): what the offscreen platform hides, such as the window
// being mapped and exposed at its size by a real display server.
#include "app/root/main_window.h"
#include "shell/frame/desktop_shell.h"
#include "shell/frame/sidebar.h"
#include "testing/app/app_harness.h"
#include "testing/run_task.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using testing_support::AppHarness;

TEST(RealWindow, OpensExposedAt1280By720InPersianRightToLeft) {
    AppHarness h;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.window()));
    QWindow* native = h.window().windowHandle();
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(native->isExposed());
    EXPECT_EQ(h.window().size(), QSize(1280, 720));
    EXPECT_EQ(native->title(), "وپرا");
    EXPECT_EQ(h.window().layoutDirection(), Qt::RightToLeft);
    // The sidebar stands at the right edge of the real window.
    const QPoint sidebar = h.shell().sidebar()->mapToGlobal(QPoint(0, 0));
    const QPoint window = h.window().mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(sidebar.x() - window.x(), 1280 - vepra::Sidebar::kWidth);

    // What the display server shows, for people to look at.
    const QString shots = qEnvironmentVariable("VEPRA_SHOTS");
    if (!shots.isEmpty()) {
        h.settle();
        QScreen* screen = native->screen();
        screen->grabWindow(h.window().winId()).save(shots + QStringLiteral("/real-window-fa.png"));
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
