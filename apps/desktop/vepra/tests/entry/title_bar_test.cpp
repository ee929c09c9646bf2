/*
 * Drives a TitleBarTheme with hand-made Windows messages and palette changes and records the
 * window handles it passes to its callback, so no real title bar has to be inspected. Most cases
 * call the filter directly through the fixture; the last goes through the event dispatcher, which
 * shows that the theme registers itself there and leaves when it is destroyed. Cases that expect
 * an exact record show the window first and then clear the list, because showing it may already
 * have called the callback.
 */
#ifdef _WIN32
#include "title_bar_theme.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "desktop_platform/win/win32.h"

namespace vepra {
namespace {

// The callback holds this and writes to applied, so applied is declared before theme and exists by
// the time a call can come.
struct Followed {
    QWidget window;
    std::vector<void*> applied;
    TitleBarTheme* theme = new TitleBarTheme(&window, [this](void* w) { applied.push_back(w); });

    // Calls the filter with lParam pointing at the setting's name, as WM_SETTINGCHANGE carries it.
    // The filter's own result comes back: false lets the message go on, true would end it there.
    bool deliver(UINT message, const wchar_t* setting) {
        MSG msg{};
        msg.message = message;
        msg.lParam = reinterpret_cast<LPARAM>(setting);
        qintptr result = 0;
        return theme->nativeEventFilter(QByteArrayLiteral("windows_generic_MSG"), &msg, &result);
    }
};

TEST(TitleBarTheme, AColourChangeSetsTheShownWindowsTitleBarAgain) {
    Followed f;
    f.window.show();
    f.applied.clear();
    EXPECT_FALSE(f.deliver(WM_SETTINGCHANGE, L"ImmersiveColorSet")) << "the message goes on to Qt";
    ASSERT_EQ(f.applied.size(), 1u);
    EXPECT_EQ(f.applied[0], reinterpret_cast<void*>(f.window.winId()));
}

TEST(TitleBarTheme, OtherSettingsAndMessagesLeaveItAlone) {
    Followed f;
    f.window.show();
    f.applied.clear();
    f.deliver(WM_SETTINGCHANGE, L"Environment");
    // This name begins with the whole of "ImmersiveColorSet", so a comparison by prefix would take
    // it wrongly. The next two calls check that a null name is not read as text and that the right
    // name under another message does not count.
    f.deliver(WM_SETTINGCHANGE, L"ImmersiveColorSetting");
    f.deliver(WM_SETTINGCHANGE, nullptr);
    f.deliver(WM_PAINT, L"ImmersiveColorSet");
    EXPECT_TRUE(f.applied.empty());
}

TEST(TitleBarTheme, ANewPaletteSetsItAgain) {
    Followed f;
    f.window.show();
    f.applied.clear();
    // The palette belongs to the whole application, so it is put back for the tests that follow.
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, Qt::black);
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    QApplication::setPalette(before);
    QCoreApplication::processEvents();
    EXPECT_GE(f.applied.size(), 1u);
}

TEST(TitleBarTheme, AWindowWithoutItsNativeWindowYetIsNotMadeOne) {
    Followed f;
    f.deliver(WM_SETTINGCHANGE, L"ImmersiveColorSet");
    EXPECT_TRUE(f.applied.empty());
    // Reads the attribute because asking for winId() would itself create the native window.
    EXPECT_FALSE(f.window.testAttribute(Qt::WA_WState_Created));
}

// Qt's window procedure hands every message of its windows to the filters of the event
// dispatcher, as here; a colour change is a sent message, so none comes through the queue.
TEST(TitleBarTheme, ItListensWhereQtsWindowsHandTheirMessagesOnUntilItGoes) {
    auto f = std::make_unique<Followed>();
    f->window.show();
    f->applied.clear();
    MSG msg{};
    msg.message = WM_SETTINGCHANGE;
    static const wchar_t kSetting[] = L"ImmersiveColorSet";
    msg.lParam = reinterpret_cast<LPARAM>(kSetting);
    qintptr result = 0;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_TRUE(dispatcher);
    EXPECT_FALSE(dispatcher->filterNativeEvent(QByteArrayLiteral("windows_generic_MSG"), &msg, &result));
    EXPECT_EQ(f->applied.size(), 1u);

    std::vector<void*> applied;
    {
        QWidget window;
        window.show();
        TitleBarTheme theme(&window, [&](void* w) { applied.push_back(w); });
    }
    dispatcher->filterNativeEvent(QByteArrayLiteral("windows_generic_MSG"), &msg, &result);
    EXPECT_TRUE(applied.empty()) << "a theme gone no longer listens";
    // The second delivery takes this count from 1 to 2, which proves the message was still handed
    // round and the empty list above is not just a message that reached nobody.
    EXPECT_EQ(f->applied.size(), 2u);
}

}  // namespace
}  // namespace vepra
#endif
