#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace vepra {

// Keeps a window's title bar light or dark after the system's setting while the program runs:
// Windows tells its top-level windows of a colour change with WM_SETTINGCHANGE naming
// "ImmersiveColorSet", and Qt tells the window of a new palette or theme; both set the title
// bar again. Windows only.
class TitleBarTheme : public QObject, public QAbstractNativeEventFilter {
public:
    // `apply` sets a native window's title bar (none: desktop_platform::applyTitleBarTheme and a
    // redraw of the frame).
    explicit TitleBarTheme(QWidget* window, std::function<void(void*)> apply = {});
    ~TitleBarTheme() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QPointer<QWidget> window_;
    std::function<void(void*)> apply_;
};

}  // namespace vepra
