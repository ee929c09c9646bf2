/*
 * Shows a card with a backup and a restore button and runs one of the two jobs at a time. A click
 * starts `run`, which marks the card busy, awaits the matching backup action and frees the buttons
 * again however the job ends. The visible texts are set apart from the widgets, in `retranslate`,
 * once at the end of construction and again when the language changes.
 */
#include "features/backup/presentation/backup_settings_card.h"

#include "features/backup/application/backup_service.h"
#include "features/backup/presentation/backup_actions.h"
#include "l10n/app_localizations.h"
#include "shell/frame/busy_spinner.h"
#include "shell/frame/guarded.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/app_button.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/section_label.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace vepra {

// The card keeps a reference to the service and does not own it, so the service must outlive the
// card and its running jobs.
BackupSettingsCard::BackupSettingsCard(const BackupUses& uses, QWidget* parent)
    : ui::CardFrame(parent), service_(uses.backupService()) {
    setObjectName(QStringLiteral("backupSettingsCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    title_ = new ui::SectionLabel(QString(), this);
    column->addWidget(title_);
    body_ = ui::textLabel(QString(), ui::AppTypography::caption(), this);
    body_->setObjectName(QStringLiteral("backupBody"));
    body_->setWordWrap(true);
    column->addWidget(body_);

    auto* buttons = new QWidget(this);
    // A flow layout moves the second button to the next row when the card is too narrow for both.
    auto* flow = new ui::FlowLayout(8, 8, buttons);
    flow->setContentsMargins(0, 0, 0, 0);
    // The kit's button, so the gap between icon and label is the one every other button has.
    backUp_ = new ui::AppButton(buttons);
    backUp_->setObjectName(QStringLiteral("backUpButton"));
    // The tonal kind: the filled button on the light accent.
    ui::AppTheme::styleButton(backUp_, ui::ButtonKind::secondary);
    const auto hex = [](QRgb c) { return ui::AppColors::hex(c); };
    // `%3` is the hover colour: `darker(106)` divides the brightness by 1.06, leaving about 94
    // percent of it. The disabled colours are what the user sees while a job runs.
    backUp_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; }"
                                          "QPushButton:hover { background: %3; }"
                                          "QPushButton:disabled { background: %4; color: %5; }")
                               .arg(hex(ui::AppColors::primaryContainer), hex(ui::AppColors::primary),
                                    QColor(ui::AppColors::primaryContainer).darker(106).name(),
                                    hex(ui::AppColors::line), hex(ui::AppColors::muted)));
    backUp_->setIcon(ui::AppIcons::icon(ui::AppIcon::backup, 18, QColor(ui::AppColors::primary)));
    backUp_->setIconSize(QSize(18, 18));
    restore_ = new ui::AppButton(buttons);
    restore_->setObjectName(QStringLiteral("restoreButton"));
    ui::AppTheme::styleButton(restore_, ui::ButtonKind::secondary);
    restore_->setIcon(ui::AppIcons::icon(ui::AppIcon::restore, 18, QColor(ui::AppColors::ink)));
    restore_->setIconSize(QSize(18, 18));
    spinner_ = new BusySpinner(20, buttons);
    spinner_->setObjectName(QStringLiteral("backupBusy"));
    spinner_->setColor(QColor(ui::AppColors::primary));
    spinner_->hide();
    flow->addWidget(backUp_);
    flow->addWidget(restore_);
    flow->addWidget(spinner_);
    column->addWidget(buttons);

    // The bool picks the job: true backs up, false restores. The task goes to `guarded` because a
    // click handler cannot await it.
    connect(backUp_, &QPushButton::clicked, this, [this] { guarded(QStringLiteral("backup"), this, run(true)); });
    connect(restore_, &QPushButton::clicked, this, [this] { guarded(QStringLiteral("backup"), this, run(false)); });
    // Has to come after the widgets are created, because it writes into the title, the body and
    // both buttons.
    retranslate();
}

// The base class handles the event first, so the card's own texts are replaced after its part is
// done.
void BackupSettingsCard::changeEvent(QEvent* event) {
    ui::CardFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void BackupSettingsCard::retranslate() {
    title_->setLabel(T(QStringLiteral("Backup"), QStringLiteral("پشتیبان‌گیری")));
    body_->setText(T(
        QStringLiteral("Every route and place in one file, to keep or to move to another computer or phone."),
        QStringLiteral(
            "همه‌ی مسیرها و مکان‌ها در یک فایل، برای نگه‌داشتن یا بردن به کامپیوتر یا گوشی دیگر.")));
    ui::followDirection(body_);
    backUp_->setText(
        T(QStringLiteral("Back up all routes and places…"),
          QStringLiteral("پشتیبان‌گیری از همه‌ی مسیرها و مکان‌ها…")));
    restore_->setText(T(QStringLiteral("Restore from a backup…"), QStringLiteral("بازیابی از پشتیبان…")));
}

// Flag, buttons and spinner change together here. Setting `busy_` elsewhere would let what the
// card shows drift from what `run` checks.
void BackupSettingsCard::setBusy(bool busy) {
    busy_ = busy;
    backUp_->setEnabled(!busy);
    restore_->setEnabled(!busy);
    spinner_->setVisible(busy);
}

QCoro::Task<void> BackupSettingsCard::run(bool backUp) {
    // A QCoro task runs at once up to its first wait, so the flag is already set when the click
    // handler returns, and a second call ends here even if it did not come through a disabled
    // button.
    if (busy_) co_return;
    // The card can be destroyed while the job waits, for example when its window closes, so the
    // clean-up must not go through a bare `this`.
    QPointer<BackupSettingsCard> self(this);
    setBusy(true);
    // The guard runs when the coroutine ends, by return or by exception, so a cancelled dialog
    // frees the buttons just as a finished job does. If the card has gone by then, `self` is null
    // and nothing is touched.
    auto clear = qScopeGuard([self] {
        if (self) self->setBusy(false);
    });
    // Neither branch reads a member after its wait, and that must stay so: once the `co_await`
    // returns, only `self` can tell whether the card still exists.
    if (backUp) {
        auto backingUp = backUpLibrary(this, service_);
        co_await std::move(backingUp);
    } else {
        auto restoring = restoreLibrary(this, service_);
        co_await std::move(restoring);
    }
}

}  // namespace vepra
