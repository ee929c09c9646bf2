#pragma once

#include "app/settings/settings_uses.h"
#include "shell/frame/desktop_page.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ui {
class LanguagePicker;
}  // namespace ui

namespace vepra {

class AppLanguageSetting;
class BackupSettingsCard;
class RoutingSettingsCard;

// The settings tab: the account, the interface language, the routing service, backups and the
// version, stacked in one column of at most 520 px.
class SettingsPage : public DesktopPage {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 520;

    explicit SettingsPage(const SettingsUses& uses, QWidget* parent = nullptr);

    // The account card, null when there is none.
    QWidget* accountCard() const { return account_; }
    QWidget* languageCard() const { return languageCard_; }
    ui::LanguagePicker* languagePicker() const { return picker_; }
    RoutingSettingsCard* routingCard() const { return routing_; }
    BackupSettingsCard* backupCard() const { return backup_; }
    QLabel* versionLabel() const { return version_; }
    // The cards from top to bottom.
    QList<QWidget*> cards() const;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    void rebuildPicker();
    void fitColumn();

    AppLanguageSetting& language_;
    QScrollArea* scroll_;
    QWidget* column_;
    QVBoxLayout* cards_;
    QWidget* account_ = nullptr;
    QWidget* languageCard_;
    QVBoxLayout* languageBox_;
    ui::LanguagePicker* picker_ = nullptr;
    RoutingSettingsCard* routing_;
    BackupSettingsCard* backup_;
    QLabel* version_;
};

}  // namespace vepra
