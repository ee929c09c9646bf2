/*
 * Builds the settings cards once, in the constructor, and afterwards keeps three things up to
 * date. A resize of the scroll viewport refits the column's width, a language change event renews
 * the texts, and a change of the language setting renews the picker. The last two meet in
 * rebuildPicker, which does nothing when the picker already shows the setting's language, so they
 * may arrive in either order.
 */
#include "app/settings/settings_page.h"

#include "app/root/app_release.h"
#include "app/settings/settings_page_seams.h"
#include "features/backup/presentation/backup_settings_card.h"
#include "features/routing/presentation/routing_settings_card.h"
#include "foundation/account/account_access.h"
#include "l10n/app_localizations.h"
#include "shell/frame/guarded.h"
#include "shell/language/app_language_setting.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/language_picker.h"
#include "ui/widgets/scroll_body.h"
#include "ui/widgets/segmented_control.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace vepra {

// The title, the version text and the language card start out empty; the call to retranslate at
// the end fills all three.
SettingsPage::SettingsPage(const SettingsUses& uses, QWidget* parent)
    : DesktopPage(QString(), nullptr, nullptr, parent), language_(uses.appLanguageSetting()) {
    setObjectName(QStringLiteral("page_settings"));
    auto* scroll = new ui::ScrollBody(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    QWidget* content = scroll->content();
    // Top and start: the column keeps to the reading edge in either direction; its width is
    // set as the page is resized.
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    column_ = new QWidget(content);
    column_->setObjectName(QStringLiteral("settingsColumn"));
    outer->addWidget(column_, 0, Qt::AlignTop);
    outer->addStretch(1);
    scroll_ = scroll;
    // The viewport is watched and not the page, since its width is what the cards can really use.
    // The filter reads scroll_ and column_, so both are set before this line.
    scroll->viewport()->installEventFilter(this);
    cards_ = new QVBoxLayout(column_);
    cards_->setContentsMargins(0, 0, 0, 0);
    cards_->setSpacing(16);

    // Only an account service gives an account to show.
    const SettingsPageSeams& seams = uses.settingsPageSeams();
    const std::shared_ptr<foundation::AccountAccess> account = foundation::AccountAccess::instance();
    // Needs a bound factory, an existing account service and one that says it is available. This
    // is decided once, so a service that becomes available later adds no card to a page already
    // built.
    if (seams.accountCard && account && account->available()) {
        account_ = seams.accountCard(column_);
        // The factory may still return null; the column then begins with the language card.
        if (account_) cards_->addWidget(account_);
    }

    languageCard_ = new ui::CardFrame(column_);
    languageCard_->setObjectName(QStringLiteral("languageCard"));
    languageBox_ = new QVBoxLayout(languageCard_);
    languageBox_->setContentsMargins(16, 16, 16, 16);
    cards_->addWidget(languageCard_);

    routing_ = new RoutingSettingsCard(uses.routing, column_);
    cards_->addWidget(routing_);
    backup_ = new BackupSettingsCard(uses.backup, column_);
    cards_->addWidget(backup_);

    auto* versionCard = new ui::CardFrame(column_);
    versionCard->setObjectName(QStringLiteral("versionCard"));
    auto* versionRow = new QHBoxLayout(versionCard);
    versionRow->setContentsMargins(16, 14, 16, 14);
    versionRow->setSpacing(16);
    auto* icon = new QLabel(versionCard);
    icon->setPixmap(ui::AppIcons::pixmap(ui::AppIcon::info, 24, QColor(ui::AppColors::secondary), devicePixelRatioF()));
    versionRow->addWidget(icon);
    version_ = ui::textLabel(QString(), ui::AppTypography::body(), versionCard);
    version_->setObjectName(QStringLiteral("versionLabel"));
    versionRow->addWidget(version_, 1);
    cards_->addWidget(versionCard);

    setBody(scroll);
    // This renews only the picker; the title and the version text wait for the language change
    // event.
    connect(&language_, &Notifier::changed, this,
            [this] { guarded(QStringLiteral("language"), nullptr, [this] { rebuildPicker(); }); });
    retranslate();
}

// Reads the layout itself, so the order is the one on screen. The list has five cards with an
// account and four without: language, routing, backup and version.
QList<QWidget*> SettingsPage::cards() const {
    QList<QWidget*> out;
    for (int i = 0; i < cards_->count(); ++i) {
        if (QWidget* w = cards_->itemAt(i)->widget()) out.append(w);
    }
    return out;
}

bool SettingsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) fitColumn();
    // The resize is only observed: the base class decides the result, so the viewport still gets
    // its event.
    return DesktopPage::eventFilter(watched, event);
}

// A viewport 800 px wide gives a column of 520, one of 400 gives 400, and a negative width would
// be held at 0.
void SettingsPage::fitColumn() {
    // Stretched to the column's width, or to what the body has when that is less.
    column_->setFixedWidth(std::max(0, std::min(kColumnWidth, scroll_->viewport()->width())));
}

void SettingsPage::changeEvent(QEvent* event) {
    DesktopPage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void SettingsPage::retranslate() {
    setTitle(T(QStringLiteral("Settings"), QStringLiteral("تنظیمات")));
    version_->setText(ui::appName(ui::UiLocalizations::current()) + QLatin1Char(' ') + appReleaseShown());
    ui::followDirection(version_);
    // The kit's picker takes its texts when made.
    if (picker_) {
        languageBox_->removeWidget(picker_);
        picker_->hide();
        picker_->deleteLater();
        // Cleared so that rebuildPicker cannot return early: the language may be unchanged while
        // the texts in the old picker are out of date. The old one is hidden at once because it
        // stays a child of the card until its deferred deletion.
        picker_ = nullptr;
    }
    rebuildPicker();
}

void SettingsPage::rebuildPicker() {
    const ui::AppLanguage current = language_.state();
    // The language a picker was made for is kept as a property on it, and a match means there is
    // nothing to renew.
    if (picker_ && picker_->property("language").toInt() == static_cast<int>(current)) return;
    auto* next = new ui::LanguagePicker(current, languageCard_);
    next->setObjectName(QStringLiteral("languagePicker"));
    next->segments()->setReportArea(QStringLiteral("language"));
    next->setProperty("language", static_cast<int>(current));
    // A choice only goes to the setting. The picker is replaced when the setting reports its
    // change, so it shows what the setting holds and not merely what was clicked.
    connect(next, &ui::LanguagePicker::chosen, this,
            [this](ui::AppLanguage chosen) { guarded(QStringLiteral("language"), this, language_.choose(chosen)); });
    if (picker_) {
        languageBox_->replaceWidget(picker_, next);
        // Later: the picker being replaced may be the one whose choice is being handled.
        picker_->hide();
        picker_->deleteLater();
    } else {
        languageBox_->addWidget(next);
    }
    // Set last, because the branch above still needs the old pointer.
    picker_ = next;
}

}  // namespace vepra
