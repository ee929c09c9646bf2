/*
 * Lets the user draw a route by clicking a map, name it and save it. points_ is the drawing:
 * clicks, undo and clear change it, then refresh() passes it to the map and derives the status
 * line and buttons from it. Closing and saving are coroutines, and the dialog may be destroyed
 * while they wait, so both hold a QPointer to it and check that before touching members again.
 * saving_ and asking_ keep a second save or a second question from starting meanwhile.
 */
#include "features/editing/presentation/new_route_dialog.h"

#include "features/editing/presentation/discard_changes_dialog.h"
#include "features/editing/presentation/edit_texts.h"
#include "features/routes/application/active_saved_route.h"
#include "features/routes/application/routes.h"
#include "features/routes/application/selected_route.h"
#include "foundation/events/app_errors.h"
#include "foundation/events/app_events.h"
#include "l10n/app_localizations.h"
#include "l10n/localize_message.h"
#include "route_core/geo/geodesy.h"
#include "shell/frame/guarded.h"
#include "shell/overlay/modal_backdrop.h"
#include "ui/format/fmt.h"
#include "ui/map/draw_map.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/awaited_dialog.h"
#include "ui/widgets/style_util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("routes");
// The layout and cardRect() share this margin, which keeps the widgets inside the painted card. A
// dialog of 960 by 640 has a card of 896 by 576.
constexpr int kMargin = 32;
constexpr double kRadius = 16;

// Takes over the position alone; the other fields of the point keep their defaults.
route_core::GeoPoint plain(const route_core::GeoPoint& p) {
    route_core::GeoPoint out;
    out.lat = p.lat;
    out.lng = p.lng;
    return out;
}

}  // namespace

// The dialog is frameless and translucent and larger than its visible card: the margin around the
// card belongs to it too, so it can paint the dimmed window there and receive clicks.
NewRouteDialog::NewRouteDialog(const EditingUses& uses, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), uses_(uses) {
    setObjectName(QStringLiteral("newRouteDialog"));
    setModal(true);
    setAttribute(Qt::WA_TranslucentBackground);
    const QString title = T(QStringLiteral("New route"), QStringLiteral("مسیر تازه"));
    setWindowTitle(title);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 8, 8, 8);
    title_ = ui::textLabel(title, ui::AppTypography::title(), this);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("newRouteClose"));
    ui::AppTheme::styleButton(close_, ui::ButtonKind::icon);
    close_->setIcon(ui::AppIcons::icon(ui::AppIcon::close, 22, ui::AppColors::color(ui::AppColors::ink)));
    close_->setIconSize(QSize(22, 22));
    close_->setToolTip(T(QStringLiteral("Close"), QStringLiteral("بستن")));
    close_->setAccessibleName(close_->toolTip());
    header->addWidget(title_, 1);
    header->addWidget(close_);
    column->addLayout(header);

    // The first open shows where the user is likely to draw: the active route, else the first
    // listed one, else the world.
    ui::DrawMap::Inputs inputs;
    inputs.fitPoints = framed();
    inputs.center = route_core::GeoPoint{30, 0, std::nullopt, std::nullopt};
    inputs.zoom = 2;
    inputs.showTiles = uses.showMapTiles();
    map_ = new ui::DrawMap(std::move(inputs), this);
    map_->setObjectName(QStringLiteral("newRouteMap"));
    column->addWidget(map_, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 10, 16, 12);
    footer->setSpacing(10);
    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(2);
    nameLabel_ = ui::textLabel(T(QStringLiteral("Name"), QStringLiteral("نام")), ui::AppTypography::caption(), this);
    name_ = new QLineEdit(T(QStringLiteral("New route"), QStringLiteral("مسیر تازه")), this);
    name_->setObjectName(QStringLiteral("newRouteName"));
    ui::AppTheme::styleInput(name_);
    name_->setFixedWidth(220);
    name_->setAccessibleName(nameLabel_->text());
    nameColumn->addWidget(nameLabel_);
    nameColumn->addWidget(name_);
    footer->addLayout(nameColumn);
    status_ = ui::textLabel(QString(), ui::AppTypography::caption(), this);
    status_->setObjectName(QStringLiteral("newRouteStatus"));
    status_->setWordWrap(true);
    footer->addWidget(status_, 1);
    undo_ = new QToolButton(this);
    undo_->setObjectName(QStringLiteral("newRouteUndo"));
    ui::AppTheme::styleButton(undo_, ui::ButtonKind::icon);
    undo_->setIcon(readingIcon(ui::AppIcon::undo, this));
    undo_->setIconSize(QSize(22, 22));
    undo_->setToolTip(T(QStringLiteral("Undo"), QStringLiteral("واگرد")));
    undo_->setAccessibleName(undo_->toolTip());
    clear_ = new QPushButton(T(QStringLiteral("Clear"), QStringLiteral("پاک کردن")), this);
    clear_->setObjectName(QStringLiteral("newRouteClear"));
    ui::AppTheme::styleButton(clear_, ui::ButtonKind::text);
    save_ = new QPushButton(T(QStringLiteral("Save route"), QStringLiteral("ذخیره‌ی مسیر")), this);
    save_->setObjectName(QStringLiteral("newRouteSave"));
    ui::AppTheme::styleButton(save_, ui::ButtonKind::primary);
    // The list type is spelled out because the buttons have different classes, from which no
    // common element type can be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{undo_, clear_, save_}) footer->addWidget(w, 0, Qt::AlignVCenter);
    column->addLayout(footer);

    connect(map_, &ui::DrawMap::tapped, this,
            [this](route_core::GeoPoint point) { guarded(kArea, this, [&] { add(point); }); });
    // Goes to the override of reject(), as Escape does, so every such way out asks about unsaved
    // points first.
    connect(close_, &QToolButton::clicked, this, &NewRouteDialog::reject);
    connect(undo_, &QToolButton::clicked, this, [this] {
        guarded(kArea, this, [&] {
            // pop_back() on an empty vector is undefined, hence the check. Clearing the failure
            // lets the status line return to the point count.
            if (!points_.empty()) points_.pop_back();
            failure_.clear();
            refresh();
        });
    });
    connect(clear_, &QPushButton::clicked, this, [this] {
        guarded(kArea, this, [&] {
            points_.clear();
            failure_.clear();
            refresh();
        });
    });
    connect(save_, &QPushButton::clicked, this, [this] { guarded(kArea, this, save()); });
    fitToWindow();
    refresh();
}

// What the map should frame, best source first. Two points are the least that span an area, so a
// drawing with 0 or 1 points still frames the active route or the first listed one. The result is
// empty when there is no route either, or the list has no value yet.
std::vector<route_core::GeoPoint> NewRouteDialog::framed() const {
    if (points_.size() >= 2) return points_;
    if (const auto& active = uses_.activeSavedRoute().value()) return active->preview;
    const SavedRouteList* list = uses_.routes().state().valueOrNull();
    if (list && !list->empty()) return list->front().preview;
    return {};
}

// Covers the parent window exactly, so that the picture of it painted around the card lines up; a
// dialog without a parent takes a fixed size.
void NewRouteDialog::fitToWindow() {
    QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    if (!over) {
        resize(960, 640);
        return;
    }
    setGeometry(over->geometry());
}

QRect NewRouteDialog::cardRect() const { return rect().adjusted(kMargin, kMargin, -kMargin, -kMargin); }

// A press on the margin counts as a click beside the dialog and closes it like the close button.
// In a dialog 960 wide, x = 20 lies outside the card, which starts at 32.
void NewRouteDialog::mousePressEvent(QMouseEvent* event) {
    if (!cardRect().contains(event->position().toPoint())) {
        guarded(kArea, this, [&] { reject(); });
        return;
    }
    QDialog::mousePressEvent(event);
}

void NewRouteDialog::showEvent(QShowEvent* event) {
    // The window's shade is up by now (it follows the dialog's showing first).
    QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    // The picture is taken once per showing, so later changes in the window do not appear in it.
    // Without a backdrop on the window the pixmap stays null, and paintEvent() fills in the shade
    // itself.
    behind_ = over && ModalBackdrop::of(over) ? over->grab() : QPixmap();
    QDialog::showEvent(event);
}

void NewRouteDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The window shows dimmed around the card, by the same shade as behind every dialog.
    if (!behind_.isNull()) {
        p.drawPixmap(rect(), behind_);
    } else {
        p.fillRect(rect(), ModalBackdrop::shade());
    }
    QPainterPath card;
    // Moved in by half a pixel, so that the outline, 1 wide and centred on its path, covers whole
    // pixels instead of blurring over two.
    card.addRoundedRect(QRectF(cardRect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    // Source replaces what lies under the card instead of blending with it; the usual mode is
    // restored before the outline is drawn.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillPath(card, Qt::white);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(QPen(ui::AppColors::color(ui::AppColors::line), 1));
    p.drawPath(card);
}

// Each tap becomes the new end of the line, also when it repeats an earlier point.
void NewRouteDialog::add(route_core::GeoPoint point) {
    points_.push_back(plain(point));
    failure_.clear();
    refresh();
}

// Rebuilds the map's inputs and the footer from the members, so it must follow every change of
// points_, failure_ or saving_.
void NewRouteDialog::refresh() {
    const int n = static_cast<int>(points_.size());
    ui::DrawMap::Inputs inputs;
    inputs.points = points_;
    inputs.fitPoints = framed();
    inputs.center = route_core::GeoPoint{30, 0, std::nullopt, std::nullopt};
    inputs.zoom = 2;
    inputs.showTiles = uses_.showMapTiles();
    map_->setInputs(std::move(inputs));
    // A failure takes the place of the point count until it is cleared, which is why each change
    // to the drawing clears it first.
    if (!failure_.isEmpty()) {
        status_->setText(failure_);
        status_->setStyleSheet(QStringLiteral("color: %1;").arg(ui::AppColors::hex(ui::AppColors::error)));
    } else {
        status_->setStyleSheet(QString());
        status_->setText(
            n == 0
                ? T(QStringLiteral("Click the map to add points. They join in straight lines, in the "
                                   "order you click."),
                    QStringLiteral(
                        "برای افزودن نقطه روی نقشه کلیک کنید. نقطه‌ها به ترتیب کلیک با خط "
                        "صاف به هم وصل می‌شوند."))
                : pointCountText(n) + QStringLiteral(" · ") + ui::Fmt::km(route_core::pathLength(points_)));
    }
    undo_->setEnabled(n >= 1);
    clear_->setEnabled(n >= 1);
    // A route needs two points, and a running save blocks the next one.
    save_->setEnabled(n >= 2 && !saving_);
}

// With nothing drawn or a save under way the dialog closes at once; otherwise the question
// decides, and the dialog stays open until it is answered.
void NewRouteDialog::reject() {
    if (points_.empty() || saving_) {
        QDialog::reject();
        return;
    }
    // A second Escape or click while the question is open must not open another one.
    if (asking_) return;
    guarded(kArea, this, askToClose());
}

QCoro::Task<void> NewRouteDialog::askToClose() {
    QPointer<NewRouteDialog> self(this);
    asking_ = true;
    auto asking = DiscardChangesDialog::ask(this, DiscardChangesDialog::Subject::newRoute);
    const bool discard = co_await std::move(asking);
    // The dialog may have been destroyed while the question was open; from here on every line
    // touches its members.
    if (!self) co_return;
    asking_ = false;
    // Calls the base class directly: the override would find the points still there and ask again.
    if (discard) QDialog::reject();
}

// Adds the drawing to the routes, selects the new entry and closes the dialog. On failure it stays
// open with its points and shows the reason.
QCoro::Task<void> NewRouteDialog::save() {
    if (saving_ || points_.size() < 2) co_return;
    QPointer<NewRouteDialog> self(this);
    const AppLocalizations& l10n = AppLocalizations::current();
    // Fetched before the wait, because the selection below is set before the check of `self`, when
    // the dialog and its uses_ may already be gone.
    Routes& routes = uses_.routes();
    SelectedRoute& selected = uses_.selectedRoute();
    foundation::AppEvents::log(foundation::AppEvent::routeDrawn);
    saving_ = true;
    refresh();
    // The failure is only stored in the catch block, so that the check of `self` comes before any
    // member is used.
    std::exception_ptr error;
    try {
        auto adding = routes.addDrawn(name_->text(), points_);
        const route_core::SavedRoute saved = co_await std::move(adding);
        selected.setState(saved.id);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    saving_ = false;
    if (!error) {
        // If the user closed the dialog during the save, it has already finished and must not be
        // accepted as well.
        if (isVisible()) accept();
        co_return;
    }
    // Said in the dialog, which covers the window's snack bar; the drawing stays for another try.
    foundation::AppErrors::report(error, std::nullopt, kArea);
    // The general text stands unless the rethrown error turns out to be a foundation::Exception,
    // which carries a message of its own to localize.
    QString reason = genericFailureText();
    try {
        std::rethrow_exception(error);
    } catch (const foundation::Exception& e) {
        reason = localizedPart(l10n, appName(l10n), e.message());
    } catch (...) {
    }
    failure_ = pick(l10n, QStringLiteral("Could not save: "), QStringLiteral("ذخیره نشد: ")) + reason;
    refresh();
}

// Returns when the dialog closes and reports no result; a saved route shows itself through the
// routes and the selection.
QCoro::Task<void> NewRouteDialog::show(QWidget* context, const EditingUses& uses) {
    QPointer<NewRouteDialog> dialog = new NewRouteDialog(uses, context ? context->window() : nullptr);
    co_await ui::awaitAnswer(dialog.data());
}

}  // namespace vepra
