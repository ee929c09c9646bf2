/*
 * Builds a modal question about a backup that was found, naming its file and counting its routes
 * and places, and turns the way it is closed into a bool. The constructor does all the layout and
 * wiring, and fixes the texts in the language current at that moment. The two buttons end the
 * dialog through `accept` and `reject`, and the static coroutine awaits that result and compares
 * it with `Accepted`.
 */
#include "features/backup/presentation/backup_found_dialog.h"

#include "features/backup/presentation/backup_texts.h"
#include "l10n/app_localizations.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/awaited_dialog.h"
#include "ui/widgets/dialog_fit.h"
#include "ui/widgets/style_util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vepra {
namespace {

// The width of the content without the margins. With 24 on the left and 24 on the right the window
// is 400 + 48 = 448 wide, so a change to the column's margins must be matched in both sums at the
// end of the constructor.
constexpr int kContentWidth = 400;

}  // namespace

// The two counts are both plain ints, places first, so swapped arguments would compile and show
// the wrong numbers.
BackupFoundDialog::BackupFoundDialog(const QString& fileName, int places, int routes, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("backupFoundDialog"));
    const AppLocalizations& l10n = AppLocalizations::current();
    const QString app = appName(l10n);
    setWindowTitle(app);
    // Input to the application's other windows is blocked until the question is answered.
    setModal(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);

    // The restore icon on a round light-accent badge.
    auto* badge = new QLabel(this);
    // The badge's radius of 26 is half of this 52, which makes the square a circle. The 28 pixel
    // icon sits in its middle with 12 free on each side.
    badge->setFixedSize(52, 52);
    badge->setAlignment(Qt::AlignCenter);
    // The pixmap is asked for at the screen's pixel ratio so that it stays sharp on a scaled
    // display.
    badge->setPixmap(
        ui::AppIcons::pixmap(ui::AppIcon::restore, 28, QColor(ui::AppColors::primary), devicePixelRatioF()));
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 26px;")
                             .arg(ui::AppColors::hex(ui::AppColors::primaryContainer)));
    column->addWidget(badge, 0, Qt::AlignHCenter);

    title_ = new QLabel(T(QStringLiteral("This is a ") + app + QStringLiteral(" backup"),
                          QStringLiteral("این فایل پشتیبان ") + app + QStringLiteral(" است")),
                        this);
    title_->setObjectName(QStringLiteral("backupFoundTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    ui::applyTextStyle(title_, ui::AppTypography::title());
    column->addWidget(title_);

    // A file name comes from outside: plain text, left to right.
    file_ = new QLabel(fileName, this);
    file_->setObjectName(QStringLiteral("backupFoundFile"));
    file_->setTextFormat(Qt::PlainText);
    file_->setAlignment(Qt::AlignCenter);
    file_->setLayoutDirection(Qt::LeftToRight);
    file_->setWordWrap(true);
    // The cap matches the content width, so a long name is wrapped rather than pushing the layout
    // wider.
    file_->setMaximumWidth(kContentWidth);
    ui::applyTextStyle(file_, ui::AppTypography::caption());
    column->addWidget(file_);

    // The sentence names routes before places, the reverse of the parameter order.
    const QString counts =
        routeCountText(l10n, routes) + T(QStringLiteral(" and "), QStringLiteral(" و ")) + placeCountText(l10n, places);
    body_ = new QLabel(
        counts +
            T(QStringLiteral(". Restoring adds what is not on this computer yet; nothing here is "
                             "deleted or changed."),
              QStringLiteral(
                  ". بازیابی فقط چیزهایی را اضافه می‌کند که هنوز روی این کامپیوتر "
                  "نیستند؛ چیزی پاک یا عوض نمی‌شود.")),
        this);
    body_->setObjectName(QStringLiteral("backupFoundBody"));
    body_->setTextFormat(Qt::PlainText);
    body_->setAlignment(Qt::AlignCenter);
    body_->setWordWrap(true);
    body_->setMaximumWidth(kContentWidth);
    ui::applyTextStyle(body_, ui::AppTypography::body());
    column->addWidget(body_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    cancel_ = new QPushButton(T(QStringLiteral("Cancel"), QStringLiteral("انصراف")), this);
    cancel_->setObjectName(QStringLiteral("backupFoundCancel"));
    ui::AppTheme::styleButton(cancel_, ui::ButtonKind::text);
    restore_ = new QPushButton(T(QStringLiteral("Restore this backup"), QStringLiteral("بازیابی این پشتیبان")), this);
    restore_->setObjectName(QStringLiteral("backupFoundRestore"));
    ui::AppTheme::styleButton(restore_, ui::ButtonKind::primary);
    // Pressing Enter in the dialog therefore restores, while Escape rejects it as in any QDialog.
    restore_->setDefault(true);
    // Equal stretches before and after the buttons keep the pair centred.
    actions->addStretch(1);
    actions->addWidget(cancel_);
    actions->addWidget(restore_);
    actions->addStretch(1);
    column->addSpacing(8);
    column->addLayout(actions);

    // The content's full width, so the wrapped texts are measured at it and the window's height
    // fits them.
    setFixedWidth(kContentWidth + 48);
    ui::fitDialogOnShow(this, kContentWidth + 48);

    // The dialog only records the choice; the restore itself is left to whoever asked.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(restore_, &QPushButton::clicked, this, &QDialog::accept);
}

QCoro::Task<bool> BackupFoundDialog::ask(QWidget* parent, QString fileName, int places, int routes) {
    // The parent is the top-level window and not the asking widget, so the dialog does not die
    // with a page that is closed meanwhile. Without a parent it stands alone. `fileName` arrives
    // by value, so the coroutine holds its own copy.
    QPointer<BackupFoundDialog> dialog =
        new BackupFoundDialog(fileName, places, routes, parent ? parent->window() : nullptr);
    // Cancel, Escape and the window's close button give `Rejected`, which compares as false.
    co_return co_await ui::awaitAnswer(dialog.data()) == QDialog::Accepted;
}

}  // namespace vepra
