/*
 * Shows the controls for a detour being drawn and turns the finished drawing into a saved route
 * and a detour. The points live in the shared DetourDrawing: the buttons change it, its changed
 * signal runs refresh(), and refresh() sets every text, icon and enabled state from it. Saving is
 * a coroutine that may first ask where to leave the route, then adds the route to the library,
 * then hands the detour to the player or its settings, and at last ends the drawing.
 */
#include "features/detour/presentation/draw_bar.h"

#include "features/detour/application/detour_drawing.h"
#include "features/detour/presentation/leave_choice_dialog.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/active_saved_route.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/application/routes.h"
#include "features/routes/application/selected_route.h"
#include "l10n/localize_message.h"
#include "shell/frame/guarded.h"
#include "shell/overlay/snack_host.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("routes");

// Fills the name field at first and stands in for a blank name in the question about leaving the
// route.
QString defaultName() { return T(QStringLiteral("Detour"), QStringLiteral("انحراف")); }

}  // namespace

DrawBar::DrawBar(const DetourUses& uses, QWidget* parent) : QWidget(parent), uses_(uses) {
    setObjectName(QStringLiteral("drawBar"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    card_ = new ui::CardFrame(this);
    outer->addWidget(card_);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto* field = new QVBoxLayout;
    field->setSpacing(4);
    nameLabel_ = ui::textLabel(QString(), ui::AppTypography::caption().withSize(12), card_);
    field->addWidget(nameLabel_);
    name_ = new QLineEdit(defaultName(), card_);
    name_->setObjectName(QStringLiteral("detourName"));
    ui::AppTheme::styleInput(name_);
    nameLabel_->setBuddy(name_);
    field->addWidget(name_);
    column->addLayout(field);

    help_ = ui::textLabel(QString(), ui::AppTypography::caption(), card_);
    help_->setObjectName(QStringLiteral("drawHelp"));
    help_->setWordWrap(true);
    column->addWidget(help_);

    // The buttons wrap onto a second line where the map is narrow.
    auto* buttonRow = new QWidget(card_);
    auto* buttons = new ui::FlowLayout(8, 8, buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setEndAligned(true);
    undo_ = new QToolButton(card_);
    undo_->setObjectName(QStringLiteral("drawUndo"));
    undo_->setAutoRaise(true);
    undo_->setCursor(Qt::PointingHandCursor);
    undo_->setIconSize(QSize(20, 20));
    undo_->setFixedSize(36, 36);
    clear_ = new QPushButton(card_);
    clear_->setObjectName(QStringLiteral("drawClear"));
    ui::AppTheme::styleButton(clear_, ui::ButtonKind::text);
    cancel_ = new QPushButton(card_);
    cancel_->setObjectName(QStringLiteral("drawCancel"));
    ui::AppTheme::styleButton(cancel_, ui::ButtonKind::secondary);
    save_ = new QPushButton(card_);
    save_->setObjectName(QStringLiteral("drawSave"));
    ui::AppTheme::styleButton(save_, ui::ButtonKind::primary);
    for (QWidget* w : std::initializer_list<QWidget*>{undo_, clear_, cancel_, save_}) {
        // Moves each button from the card to the row that lays it out; the order of the list is
        // the order on screen.
        w->setParent(buttonRow);
        buttons->addWidget(w);
    }
    column->addWidget(buttonRow);

    DetourDrawing& drawing = uses_.detourDrawing();
    connect(undo_, &QToolButton::clicked, this, [this, &drawing] { guarded(kArea, this, [&] { drawing.undo(); }); });
    connect(clear_, &QPushButton::clicked, this, [this, &drawing] { guarded(kArea, this, [&] { drawing.clear(); }); });
    connect(cancel_, &QPushButton::clicked, this,
            [this, &drawing] { guarded(kArea, this, [&] { drawing.cancel(); }); });
    connect(save_, &QPushButton::clicked, this, [this] {
        // Ignores a click while a save is running, so one drawing is not added to the library
        // twice.
        if (saving_) return;
        guarded(kArea, this, save());
    });
    connect(&drawing, &Notifier::changed, this, &DrawBar::refresh);
    // The labels and buttons were made without text, so this first call fills them.
    refresh();
}

// Zero points give the full instruction; 1 gives "1 point." and 3 gives "3 points.", each followed
// by the short hint. Persian uses the same noun for every count.
QString DrawBar::helpText(int n) {
    if (n <= 0) {
        return T(
            QStringLiteral("Click the map to add points. Start near the road you leave, end near where you rejoin."),
            QStringLiteral(
                "برای افزودن نقطه روی نقشه کلیک کنید. نزدیک جاده‌ای که از آن جدا می‌شوید شروع کنید و "
                "نزدیک جایی که برمی‌گردید تمام کنید."));
    }
    if (AppLocalizations::current().isFa()) {
        return QString::number(n) + QStringLiteral(" نقطه") +
               QStringLiteral(
                   ". نزدیک جاده‌ای که از آن جدا می‌شوید شروع کنید و نزدیک جایی که برمی‌گردید تمام کنید.");
    }
    return (n == 1 ? QStringLiteral("1 point") : QString::number(n) + QStringLiteral(" points")) +
           QStringLiteral(". Start near the road you leave, end near where you rejoin.");
}

// The height depends on the width because the help text and the buttons wrap. Under a parent 802
// px wide, the layout is asked for its height at 800.
QSize DrawBar::sizeHint() const {
    // The map card lays the bar across its inner width, inside a 1 px border.
    const int w = parentWidget() ? parentWidget()->width() - 2 : width();
    if (w <= 0 || !layout()) return QWidget::sizeHint();
    return QSize(w, layout()->heightForWidth(w));
}

void DrawBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A change of direction needs a refresh too, since the undo icon is mirrored by hand.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange) refresh();
}

void DrawBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The margin around the card stays part of the map: clicks there add points.
    setMask(QRegion(card_->geometry()));
}

void DrawBar::refresh() {
    const DetourDrawingState& state = uses_.detourDrawing().state();
    const int n = static_cast<int>(state.points.size());
    nameLabel_->setText(T(QStringLiteral("Detour name"), QStringLiteral("نام انحراف")));
    name_->setAccessibleName(nameLabel_->text());
    help_->setText(helpText(n));
    ui::followDirection(help_);
    undo_->setToolTip(T(QStringLiteral("Undo"), QStringLiteral("واگرد")));
    undo_->setAccessibleName(undo_->toolTip());
    // Undo points back along the reading direction.
    QImage undo = ui::AppIcons::pixmap(ui::AppIcon::undo, 20,
                                       ui::AppColors::color(n >= 1 ? ui::AppColors::ink : ui::AppColors::muted),
                                       devicePixelRatioF())
                      .toImage();
    if (layoutDirection() == Qt::RightToLeft) undo = undo.mirrored(true, false);
    undo_->setIcon(QIcon(QPixmap::fromImage(undo)));
    undo_->setEnabled(n >= 1);
    clear_->setText(T(QStringLiteral("Clear"), QStringLiteral("پاک کردن")));
    clear_->setEnabled(n >= 1);
    cancel_->setText(T(QStringLiteral("Cancel"), QStringLiteral("انصراف")));
    save_->setText(state.purpose == DrawPurpose::live
                       ? T(QStringLiteral("Take detour"), QStringLiteral("رفتن به انحراف"))
                       : T(QStringLiteral("Save detour"), QStringLiteral("ذخیره‌ی انحراف")));
    // A detour needs at least two points to form a line; save() checks the same conditions again,
    // as it can be called directly.
    save_->setEnabled(n >= 2 && !saving_);
}

// Refreshes as well, because the save button's enabled state depends on the flag and no signal
// announces it.
void DrawBar::setSaving(bool saving) {
    saving_ = saving;
    refresh();
}

QCoro::Task<void> DrawBar::save() {
    // The bar can be destroyed while the coroutine is suspended; this pointer then becomes null.
    QPointer<DrawBar> self(this);
    // A copy, so that points added or removed during the waits below do not alter what is saved.
    const DetourDrawingState drawn = uses_.detourDrawing().state();
    if (drawn.purpose == DrawPurpose::none || drawn.points.size() < 2 || saving_) co_return;
    const QPointer<SnackHost> snacks(SnackHost::of(this));
    const AppLocalizations& l10n = AppLocalizations::current();
    const QString app = appName(l10n);
    QPointer<DesktopPlayback> player(&uses_.desktopPlayback());

    route_core::DetourLeave leave = route_core::DetourLeave::now;
    if (drawn.purpose == DrawPurpose::live) {
        const QString typed = name_->text().trimmed();
        const QString shownName = typed.isEmpty() ? defaultName() : typed;
        // This detour serves only to measure the distance to its start; the one that is taken is
        // made after saving, with the library's name.
        const double meters = player->metersToStart(route_core::makeDetour(shownName, drawn.points));
        auto asking = LeaveChoiceDialog::show(this, shownName, meters);
        const std::optional<route_core::DetourLeave> chosen = co_await std::move(asking);
        // Dismissing the question ends here with nothing saved and the drawing intact, so the user
        // can go on.
        if (!chosen || !self) co_return;
        leave = *chosen;
    }

    setSaving(true);
    // The flag goes however this ends, while the bar is still there.
    struct Clear {
        QPointer<DrawBar> bar;
        ~Clear() {
            if (bar) bar->setSaving(false);
        }
    } clear{self};

    // The new route goes first in the library; without a selection that would make it the
    // active route, and the detour would be planned for its own line.
    SelectedRoute& selected = uses_.selectedRoute();
    // Must come before addDrawn(). An existing selection is left alone, and with no active route
    // there is nothing to pin.
    if (!selected.state()) {
        if (const std::optional<route_core::SavedRoute> active = uses_.activeSavedRoute().value()) {
            selected.setState(active->id);
        }
    }
    auto adding = uses_.routes().addDrawn(name_->text(), drawn.points);
    const route_core::SavedRoute saved = co_await std::move(adding);
    // Takes the name from the saved route, not the text field, so the detour and its library entry
    // agree.
    const route_core::DetourPtr detour = route_core::makeDetour(saved.name, drawn.points);
    if (drawn.purpose == DrawPurpose::live) {
        // Without a player the route stays in the library, but no detour is taken and the drawing
        // is not ended.
        if (!player) co_return;
        auto taking = player->detourNow(detour, leave);
        const std::optional<QString> refusal = co_await std::move(taking);
        // A refusal is a returned message, not an exception, so the drawing still ends below; its
        // route is already saved.
        if (refusal && snacks) snacks->show(localizeMessage(l10n, app, *refusal));
    } else {
        uses_.desktopPlayerSettings().setDetour(detour);
    }
    // Empties the points and sets the purpose to none; reached only when nothing above threw.
    uses_.detourDrawing().cancel();
}

}  // namespace vepra
