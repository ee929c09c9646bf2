#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace morvek_push {

// Tray mode as the push client sees it: the window hidden into the notification area and shown
// again. The tray layer implements it; the push client only calls it.
class BackgroundWindow {
public:
    virtual ~BackgroundWindow() = default;
    // Whether the window manager is set up.
    virtual bool ready() const = 0;
    virtual QCoro::Task<void> enable(QString appName, QString openLabel, QString quitLabel, QString tooltip) = 0;
    virtual QCoro::Task<void> showWindow() = 0;
    virtual QCoro::Task<void> hideWindow() = 0;
    // Told false when the window is hidden, true when it is shown.
    virtual void setVisibilityCallback(std::function<void(bool visible)> callback) = 0;
};

}  // namespace morvek_push
