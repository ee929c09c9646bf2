#pragma once

#include "morvek_push_desktop/inapp/in_app_message.h"

#include <QColor>
#include <QString>

#include <optional>

class QWidget;

namespace morvek_push {

// "#RRGGBB" is opaque, "#AARRGGBB" carries its alpha, any other hexadecimal length is read as a
// number the same way; none for no text, empty text or text that is not hexadecimal.
std::optional<QColor> parseInAppColor(const std::optional<QString>& text);

// How a built view sits in the overlay.
struct InAppView {
    QWidget* widget = nullptr;
    // Kept at the window's size (modal with its barrier, full window); otherwise the view places
    // itself (card in the bottom-end corner, banner at the top or bottom).
    bool fill = false;
};

// The built-in view for the message's type: "banner", "fullscreen", "card", and the modal for
// any other type. `languageTag` picks the content ("en", "fa"); texts are plain text; the
// layout follows the application's direction. Every action goes to `actions`.
InAppView buildInAppView(const MorvekPushInAppActions& actions, const QString& languageTag,
                         const MorvekPushInAppMessage& message, const MorvekPushInAppTheme& theme = {});

}  // namespace morvek_push
