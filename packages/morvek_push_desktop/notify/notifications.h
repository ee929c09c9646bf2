#pragma once

#include "morvek_push_desktop/messages/message.h"
#include "morvek_push_desktop/notify/toast_backend.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace morvek_push {

// The 31-bit toast id: the first four bytes of SHA-256 of the text, top bit cleared.
quint32 notificationId(const QString& text);
// The toast activation GUID derived from the application identifier (version 4, variant 10).
QString guidFor(const QString& applicationIdentifier);
// The tapped button's id: only for a button whose argument is among the payload's actions.
std::optional<QString> buttonIdOf(bool buttonActivation, const QString& actionId, const QString& payload);

// Windows notifications with one button per action; taps come back through the tap handler.
class DesktopNotifications {
public:
    using TapHandler = std::function<void(const QString& payload, const std::optional<QString>& buttonId)>;

    DesktopNotifications(QString appName, QString appUserModelId, std::unique_ptr<ToastBackend> backend);

    // Whether toasts can be shown.
    bool init(TapHandler onTap);
    bool ready() const { return ready_; }
    // Nothing when not ready.
    void show(const MorvekPushMessage& message);
    // The payload of the toast that launched the process, or none.
    std::optional<QString> launchPayload();

private:
    QString appName_;
    QString appUserModelId_;
    std::unique_ptr<ToastBackend> backend_;
    TapHandler onTap_;
    bool ready_ = false;
};

}  // namespace morvek_push
