/*
 * Two routes lead to follow(): nativeEventFilter sees the application's raw window messages, and
 * eventFilter sees the events of the one window. Both let the event go on and swallow exceptions
 * from follow(), as Qt's event delivery must not be left by one. follow() passes the native handle
 * to apply_, which is applyAndRedraw unless the caller gave another function.
 */
#include "title_bar_theme.h"

#include "desktop_platform/win/window_frame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <cwchar>

#include "desktop_platform/win/win32.h"

namespace vepra {
namespace {

void applyAndRedraw(void* window) {
    desktop_platform::applyTitleBarTheme(window);
    // The frame is drawn again at once, not at its next activation.
    RedrawWindow(static_cast<HWND>(window), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

bool isColourChange(const MSG& msg) {
    // lParam points to the name of the changed setting and can be null, so it is tested before it
    // is read as text.
    if (msg.message != WM_SETTINGCHANGE || msg.lParam == 0) return false;
    return std::wcscmp(reinterpret_cast<const wchar_t*>(msg.lParam), L"ImmersiveColorSet") == 0;
}

}  // namespace

TitleBarTheme::TitleBarTheme(QWidget* window, std::function<void(void*)> apply)
    : QObject(window), window_(window), apply_(apply ? std::move(apply) : applyAndRedraw) {
    QCoreApplication::instance()->installNativeEventFilter(this);
    if (window_) window_->installEventFilter(this);
}

TitleBarTheme::~TitleBarTheme() {
    // At shutdown the application object may be gone already, and then there is nothing to remove
    // the filter from.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

void TitleBarTheme::follow() {
    // Only a window that has its native handle already: asking for one would create it.
    if (!window_ || !window_->testAttribute(Qt::WA_WState_Created)) return;
    apply_(reinterpret_cast<void*>(window_->winId()));
}

bool TitleBarTheme::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "windows_generic_MSG" || !message) return false;
    try {
        if (isColourChange(*static_cast<const MSG*>(message))) follow();
    } catch (...) {
    }
    // False lets the message continue to Qt's own handling.
    return false;
}

bool TitleBarTheme::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
            case QEvent::ApplicationPaletteChange:
            case QEvent::PaletteChange:
            case QEvent::ThemeChange: try { follow();
                } catch (...) {
                }
                break;
            default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vepra
