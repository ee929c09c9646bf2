/*
 * Shows the saved places as two groups of tiles, favourites above the rest, each group with a hint
 * that stands in while it is empty. The places object is the one source of truth: a tile only
 * signals a press, the view passes it on to the places or to the selection, and the places'
 * changed signal leads back to refresh(), which splits the list anew into two models. Each model
 * feeds a row box that gets its widgets from tile(). A language change remakes the tiles, because
 * their texts are set once, when they are built.
 */
#include "features/places/presentation/place_list_view.h"

#include "features/places/application/places.h"
#include "features/places/application/selected_place.h"
#include "l10n/app_localizations.h"
#include "shell/frame/guarded.h"
#include "ui/format/fmt.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/model_rows.h"
#include "ui/widgets/section_label.h"
#include "ui/widgets/style_util.h"
#include "ui/widgets/tap_surface.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("places");
// The filled star of a favourite.

QToolButton* iconButton(ui::AppIcon icon, int size, QRgb color, QWidget* parent) {
    // The button is 36 px square whatever the icon size, so the 22 px star and the 18 px bin give
    // the same area to press.
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(ui::AppIcons::icon(icon, size, ui::AppColors::color(color)));
    button->setIconSize(QSize(size, size));
    button->setFixedSize(36, 36);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel* greyLine(QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text keeps Qt from reading a hint as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setContentsMargins(0, 8, 0, 8);
    ui::applyTextStyle(label, ui::AppTypography::caption());
    return label;
}

QVBoxLayout* tightColumn(QWidget* box) {
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

}  // namespace

// Works from its own copy of the place. Star, tooltips and texts are taken from that copy here and
// nothing in the class updates them later, so a changed place or language needs a new tile.
PlaceTile::PlaceTile(route_core::Place place, QWidget* parent) : QWidget(parent), place_(std::move(place)) {
    setObjectName(QStringLiteral("placeTile"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    row_ = new ui::TapSurface(this);
    row_->setReportArea("places");
    auto* line = new QHBoxLayout(row_);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(6);
    const bool favorite = place_.favorite;
    // The star shows the present state while its tooltip names what a press will do: a favourite
    // has the filled star and offers removal.
    star_ = iconButton(favorite ? ui::AppIcon::star : ui::AppIcon::starOutline, 22,
                       favorite ? ui::AppColors::favorite : ui::AppColors::muted, row_);
    star_->setObjectName(QStringLiteral("placeStar"));
    star_->setToolTip(
        favorite
            ? T(QStringLiteral("Remove from favorites"), QStringLiteral("حذف از علاقه‌مندی‌ها"))
            : T(QStringLiteral("Save to favorites"), QStringLiteral("افزودن به علاقه‌مندی‌ها")));
    // The button has no text, so the tooltip doubles as its name for screen readers. It has to be
    // copied after the tooltip is set.
    star_->setAccessibleName(star_->toolTip());
    line->addWidget(star_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    title_ = new ui::ElidedLabel(ui::Fmt::name(place_.name), row_);
    title_->setObjectName(QStringLiteral("placeTitle"));
    title_->setFont(ui::AppTypography::body().font());
    subtitle_ = new ui::ElidedLabel(ui::Fmt::latLng(place_.lat, place_.lng), row_);
    subtitle_->setObjectName(QStringLiteral("placeSubtitle"));
    subtitle_->setFont(ui::AppTypography::code().font());
    subtitle_->setColor(ui::AppColors::color(ui::AppColors::muted));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    line->addLayout(texts, 1);
    remove_ = iconButton(ui::AppIcon::deleteOutline, 18, ui::AppColors::muted, row_);
    remove_->setObjectName(QStringLiteral("placeRemove"));
    remove_->setToolTip(T(QStringLiteral("Remove"), QStringLiteral("حذف")));
    remove_->setAccessibleName(remove_->toolTip());
    line->addWidget(remove_, 0, Qt::AlignVCenter);
    outer->addWidget(row_);
    row_->setAccessibleName(title_->text());
    row_->setAccessibleDescription(subtitle_->text());
    connect(row_, &ui::TapSurface::tapped, this, &PlaceTile::tapped);
    connect(star_, &QToolButton::clicked, this, &PlaceTile::starPressed);
    connect(remove_, &QToolButton::clicked, this, &PlaceTile::removePressed);
}

// The id is the row's key, so a place keeps its identity when its name or star changes.
PlaceListModel::PlaceListModel(QObject* parent)
    : KeyedListModel([](const route_core::Place& place) { return place.id; }, parent) {}

QVariant PlaceListModel::data(const QModelIndex& index, int role) const {
    // An index left over from a longer list, with its row past the present end, yields an empty
    // value instead of reaching at().
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const route_core::Place& place = at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return ui::Fmt::name(place.name);
        case Qt::AccessibleDescriptionRole: return ui::Fmt::latLng(place.lat, place.lng);
        default: return {};
    }
}

PlaceListView::PlaceListView(const PlacesUses& uses, QWidget* parent) : QWidget(parent), uses_(uses) {
    setObjectName(QStringLiteral("placeList"));
    auto* column = tightColumn(this);
    favoritesLabel_ = new ui::SectionLabel(QString(), this);
    column->addWidget(favoritesLabel_);
    noFavorites_ = greyLine(this);
    noFavorites_->setObjectName(QStringLiteral("noFavorites"));
    column->addWidget(noFavorites_);
    // Both boxes share this factory. The cast holds because each of them is given a
    // PlaceListModel; a box over another kind of model would need its own factory.
    auto makeTile = [this](const QModelIndex& index, QWidget* rowParent) -> QWidget* {
        const auto* model = static_cast<const PlaceListModel*>(index.model());
        return tile(model->at(index.row()), rowParent);
    };
    favoritesModel_ = new PlaceListModel(this);
    favoritesBox_ = new ui::ModelRows(makeTile, this);
    favoritesBox_->setObjectName(QStringLiteral("favoritePlaces"));
    favoritesBox_->setModel(favoritesModel_);
    column->addWidget(favoritesBox_);
    column->addSpacing(12);
    recentLabel_ = new ui::SectionLabel(QString(), this);
    column->addWidget(recentLabel_);
    noRecent_ = greyLine(this);
    noRecent_->setObjectName(QStringLiteral("noRecent"));
    column->addWidget(noRecent_);
    recentModel_ = new PlaceListModel(this);
    recentBox_ = new ui::ModelRows(makeTile, this);
    recentBox_->setObjectName(QStringLiteral("recentPlaces"));
    recentBox_->setModel(recentModel_);
    column->addWidget(recentBox_);
    // With the view as context the connection ends when the view does, so places that outlive it
    // never call into a deleted widget.
    connect(&uses.places(), &Notifier::changed, this, [this] { refresh(); });
    // Has to come last: it writes to the labels, remakes both boxes and runs the first refresh(),
    // so all of them must exist.
    retranslate();
}

void PlaceListView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void PlaceListView::retranslate() {
    favoritesLabel_->setLabel(T(QStringLiteral("Favorites"), QStringLiteral("علاقه‌مندی‌ها")));
    recentLabel_->setLabel(T(QStringLiteral("Recent"), QStringLiteral("اخیر")));
    noFavorites_->setText(T(QStringLiteral("None yet. Pick a place and Save."),
                            QStringLiteral("هنوز چیزی نیست. یک مکان انتخاب کنید و «ذخیره» را بزنید.")));
    ui::followDirection(noFavorites_);
    noRecent_->setText(
        T(QStringLiteral("Places you hold show up here."),
          QStringLiteral("مکان‌هایی که نگه می‌دارید اینجا می‌آیند.")));
    ui::followDirection(noRecent_);
    // The tiles' tooltips and names follow the language.
    favoritesBox_->remake();
    recentBox_->remake();
    refresh();
}

// The cast relies on tile() having made each row widget in the box. A later refresh() or language
// change may replace tiles, so the pointers are for use at once, not for keeping.
QList<PlaceTile*> PlaceListView::favoriteTiles() const {
    QList<PlaceTile*> tiles;
    for (int i = 0; i < favoritesBox_->count(); ++i) tiles << static_cast<PlaceTile*>(favoritesBox_->rowWidget(i));
    return tiles;
}

QList<PlaceTile*> PlaceListView::recentTiles() const {
    QList<PlaceTile*> tiles;
    for (int i = 0; i < recentBox_->count(); ++i) tiles << static_cast<PlaceTile*>(recentBox_->rowWidget(i));
    return tiles;
}

// The handlers hold the place by value, since the reference points into the model's rows, which
// the next setRows() replaces.
PlaceTile* PlaceListView::tile(const route_core::Place& place, QWidget* parent) {
    auto* t = new PlaceTile(place, parent);
    connect(t, &PlaceTile::tapped, this, [this, place] {
        // The true marks a pick made away from the map; the map card passes false for a click on
        // the map itself.
        guarded(kArea, this, [&] { uses_.selectedPlace().select(place.point(), true, place.name); });
    });
    connect(t, &PlaceTile::starPressed, this, [this, place] {
        // The coroutine takes what it needs as parameters, which live in its own frame. Captures
        // would live in the lambda object, which is gone once this handler returns, while the task
        // may still be waiting.
        auto toggling = [](Places& places, route_core::Place p) -> QCoro::Task<void> {
            // Worked out before the place is moved into the call. A place with favorite false asks
            // for true, and the other way round.
            const bool favorite = !p.favorite;
            auto setting = places.setFavorite(std::move(p), favorite);
            co_await std::move(setting);
        };
        guarded(kArea, this, toggling(uses_.places(), place));
    });
    connect(t, &PlaceTile::removePressed, this,
            [this, place] { guarded(kArea, this, uses_.places().remove(place.id)); });
    return t;
}

// Splits the list in one pass and keeps its order within each group: A (favourite), B, C
// (favourite) gives A, C above and B below. A null list leaves both groups empty, so both hints
// show.
void PlaceListView::refresh() {
    // While the list loads or failed it counts as empty.
    const std::vector<route_core::Place>* list = uses_.places().state().valueOrNull();
    std::vector<route_core::Place> favorites;
    std::vector<route_core::Place> recent;
    if (list) {
        for (const route_core::Place& place : *list) (place.favorite ? favorites : recent).push_back(place);
    }
    favoritesModel_->setRows(std::move(favorites));
    recentModel_->setRows(std::move(recent));
    // Counted in the models, because the two vectors have been moved from by now.
    noFavorites_->setVisible(favoritesModel_->rowCount() == 0);
    noRecent_->setVisible(recentModel_->rowCount() == 0);
}

}  // namespace vepra
