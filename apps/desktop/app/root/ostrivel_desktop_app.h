#pragma once

#include "features/common/application/provider_container.h"

#include <QString>
#include <QWidget>

#include <memory>

class QTranslator;

namespace ui {
class FirstLaunchGate;
class FmtDirection;
}  // namespace ui

namespace vepra {

struct Device;
class AppLanguageSetting;
class DesktopShell;
class PlaybackStatusWatcher;
class RootOverlay;

// The content of the main window for the whole run: the shell with its tabs and the root
// overlay, inside the formatters' direction and the first-launch gate. It keeps the automation
// controller alive from the start, so the control server runs without the automation page ever
// opening, and watches the player's status. It follows the language setting: every change
// switches the texts, the layout direction and Qt's own translations at once.
class OstrivelDesktopApp : public QWidget {
    Q_OBJECT
public:
    explicit OstrivelDesktopApp(ProviderContainer& container, QWidget* parent = nullptr);
    ~OstrivelDesktopApp() override;

    ProviderContainer& container() const { return container_; }
    DesktopShell* shell() const { return shell_; }
    RootOverlay* overlay() const { return overlay_; }
    ui::FirstLaunchGate* gate() const { return gate_; }
    // "fa" or "en": the language the interface shows now.
    const QString& languageCode() const { return language_; }

signals:
    void languageApplied(const QString& code);

private:
    void applyLanguage();
    void openTerms();

    ProviderContainer& container_;
    AppLanguageSetting& setting_;
    QString language_;
    std::unique_ptr<QTranslator> qtTranslator_;
    bool translatorInstalled_ = false;
    PlaybackStatusWatcher* watcher_;
    ui::FmtDirection* direction_;
    ui::FirstLaunchGate* gate_;
    DesktopShell* shell_;
    RootOverlay* overlay_;
};

// The snack that says a phone an earlier run left faking has its real location again.
QString gaveBackText(const Device& device);

}  // namespace vepra
