#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace morvek_push {

struct ToastButton {
    QString text;
    QString argument;  // the action id
};

struct ToastActivation {
    QString payload;
    QString argument;     // the activated button's argument, empty for the body
    bool button = false;  // a button rather than the body was activated
};

// The system's notification service: Windows toasts on Windows, the desktop notification
// service over D-Bus elsewhere. Tests use a fake.
class ToastBackend {
public:
    virtual ~ToastBackend() = default;
    // True, false or no answer.
    virtual std::optional<bool> initialise(const QString& appName, const QString& appUserModelId, const QString& guid,
                                           std::function<void(const ToastActivation&)> onActivation) = 0;
    // Buttons are activated in the foreground and dismiss the toast.
    virtual void show(quint32 id, const QString& title, const QString& body, const QList<ToastButton>& buttons,
                      const QString& payload) = 0;
    // The activation that launched the process, if one did.
    virtual std::optional<ToastActivation> launchDetails() = 0;

    static std::unique_ptr<ToastBackend> system();
};

}  // namespace morvek_push
