/*
 * Shows push messages as toasts and turns a click on one back into its payload and, for a button,
 * the action id. init gives the backend the click callback and settles ready_, without which show
 * and launchPayload do nothing. The message's raw JSON travels with the toast, so a click is
 * resolved from the toast alone.
 */
#include "morvek_push_desktop/notify/notifications.h"

#include "foundation/core/date_time.h"

#include <QCryptographicHash>

namespace morvek_push {

quint32 notificationId(const QString& text) {
    const QByteArray h = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    // The first byte is the highest: bytes ff 00 00 01 give 0xff000001, and the mask turns that
    // into 0x7f000001.
    const quint32 value = (quint32(quint8(h[0])) << 24) | (quint32(quint8(h[1])) << 16) | (quint32(quint8(h[2])) << 8) |
                          quint32(quint8(h[3]));
    return value & 0x7fffffffu;
}

QString guidFor(const QString& applicationIdentifier) {
    const QString h = QString::fromLatin1(
        QCryptographicHash::hash((QStringLiteral("morvek-push-desktop:") + applicationIdentifier).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex());
    // Hex digits 12 and 16 are left out and replaced by the fixed 4 and a, which keeps the
    // 8-4-4-4-12 form.
    return h.mid(0, 8) + QLatin1Char('-') + h.mid(8, 4) + QStringLiteral("-4") + h.mid(13, 3) + QStringLiteral("-a") +
           h.mid(17, 3) + QLatin1Char('-') + h.mid(20, 12);
}

std::optional<QString> buttonIdOf(bool buttonActivation, const QString& actionId, const QString& payload) {
    // An argument equal to the whole payload is treated as a click on the body.
    if (!buttonActivation || actionId.isEmpty() || actionId == payload) return std::nullopt;
    try {
        const MorvekPushMessage message = MorvekPushMessage::fromJson(foundation::decodeJson(payload.toUtf8()));
        for (const auto& action : message.actions) {
            if (action.id == actionId) return actionId;
        }
    } catch (...) {
    }
    return std::nullopt;
}

DesktopNotifications::DesktopNotifications(QString appName, QString appUserModelId,
                                           std::unique_ptr<ToastBackend> backend)
    : appName_(std::move(appName)), appUserModelId_(std::move(appUserModelId)), backend_(std::move(backend)) {}

bool DesktopNotifications::init(TapHandler onTap) {
    onTap_ = std::move(onTap);
    try {
        if (!backend_) {
            ready_ = false;
            return false;
        }
        const std::optional<bool> answer =
            backend_->initialise(appName_, appUserModelId_, guidFor(appUserModelId_), [this](const ToastActivation& a) {
                if (a.payload.isEmpty() || !onTap_) return;
                onTap_(a.payload, buttonIdOf(a.button, a.argument, a.payload));
            });
        // A backend that gives no answer counts as ready; only false or an exception turns toasts
        // off.
        ready_ = answer.value_or(true);
    } catch (...) {
        ready_ = false;
    }
    return ready_;
}

void DesktopNotifications::show(const MorvekPushMessage& message) {
    if (!ready_) return;
    QList<ToastButton> buttons;
    for (const auto& action : message.actions) buttons.append({action.title, action.id});
    // The same messageId gives the same toast id each time; a message without one takes its id
    // from the current microseconds.
    const QString idText =
        message.messageId ? *message.messageId : QString::number(foundation::DateTime::now().microsSinceEpoch());
    backend_->show(notificationId(idText), message.title.value_or(QString()), message.body.value_or(QString()), buttons,
                   QString::fromUtf8(foundation::encodeJson(message.raw)));
}

std::optional<QString> DesktopNotifications::launchPayload() {
    if (!ready_) return std::nullopt;
    try {
        auto details = backend_->launchDetails();
        if (details && !details->payload.isEmpty()) return details->payload;
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace morvek_push
