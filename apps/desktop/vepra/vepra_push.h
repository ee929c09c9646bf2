#pragma once

#include "morvek_push_desktop/background/desktop_background.h"
#include "morvek_push_desktop/facade/morvek_push_desktop.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QWidget;

namespace vepra {

// The build's push configuration: the service key, the push origin, the application identifier.
morvek_push::MorvekPushDesktopConfig defaultPushConfig();
// The application identifier shared by the single-instance guard and the push client.
QString applicationIdentifier();

// What the glue takes from the running application.
struct VepraPushContext {
    QWidget* window = nullptr;
    std::shared_ptr<morvek_push::DesktopBackground> background;
    // "fa" or "en" once the first frame is drawn; none: the system's locale.
    std::function<QString()> languageCode;
    // Opens a web address through the checked opener.
    std::function<QCoro::Task<void>(QString address)> openExternal;
    // Diagnostic lines; none: standard error.
    std::function<void(const QString&)> print;
    std::chrono::milliseconds signedInPatience{30000};
    // The file that records that the first close to the tray was explained; none: said every run.
    QString hideNoteMarker;
};

// The tray and push texts in the interface's language.
struct TrayTexts {
    QString open;
    QString quit;
    QString tooltip;
    // Said once, when a close first hides the window to the tray.
    QString hiddenTitle;
    QString hiddenText;
};
TrayTexts trayTextsFor(const QString& languageCode);

// The brand's glue to the push client: initialise it, hand it its hooks, turn on tray mode after
// the first frame (hiding the window for --hidden), and register once the first sign-in attempt
// has ended. Never fails: each failure prints one line and the application runs on.
class VepraPush {
public:
    static QCoro::Task<void> start(QStringList arguments, std::shared_ptr<morvek_push::MorvekPushDesktop> client,
                                   VepraPushContext context);

private:
    static QCoro::Task<void> keepRunning(QStringList arguments, std::shared_ptr<morvek_push::MorvekPushDesktop> client,
                                         std::shared_ptr<VepraPushContext> context);
};

}  // namespace vepra
