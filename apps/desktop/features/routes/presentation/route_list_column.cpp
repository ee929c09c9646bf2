#include "features/routes/presentation/route_list_column.h"

#include "app/shell/guarded.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/routes_providers.h"
#include "l10n/app_labels.h"
#include "ui/theme/app_typography.h"
#include "ui/widgets/route_card.h"
#include "ui/widgets/routes_search_field.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vepra {
namespace {

bool isRunning(DesktopPlaybackStatus status) {
    return status == DesktopPlaybackStatus::starting || status == DesktopPlaybackStatus::playing ||
           status == DesktopPlaybackStatus::paused;
}

std::optional<ui::RouteCardStatus> pill(DesktopPlaybackStatus status) {
    const QString label = AppLabels::playbackStatusLabel(AppLocalizations::current(), status);
    switch (status) {
        case DesktopPlaybackStatus::idle: return std::nullopt;
        case DesktopPlaybackStatus::starting: return ui::RouteCardStatus{label, ui::PillTone::neutral};
        case DesktopPlaybackStatus::playing: return ui::RouteCardStatus{label, ui::PillTone::accent};
        case DesktopPlaybackStatus::paused: return ui::RouteCardStatus{label, ui::PillTone::neutral};
        case DesktopPlaybackStatus::finished: return ui::RouteCardStatus{label, ui::PillTone::success};
        case DesktopPlaybackStatus::error: return ui::RouteCardStatus{label, ui::PillTone::danger};
    }
    return std::nullopt;
}

}  // namespace

QString routeCountText(long long count) {
    if (AppLocalizations::current().isFa()) return QString::number(count) + QStringLiteral(" مسیر");
    return count == 1 ? QStringLiteral("1 route") : QString::number(count) + QStringLiteral(" routes");
}

RouteListColumn::RouteListColumn(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      routes_(container.read(routesProvider)),
      selected_(container.read(selectedRouteProvider)),
      active_(container.read(activeSavedRouteProvider)),
      player_(container.read(desktopPlaybackProvider)) {
    setObjectName(QStringLiteral("routeListColumn"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    search_ = new ui::RoutesSearchField(this);
    column->addWidget(search_);
    count_ = new QLabel(this);
    count_->setTextFormat(Qt::PlainText);
    ui::applyTextStyle(count_, ui::AppTypography::caption());
    column->addWidget(count_);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    listHost_ = new QWidget(scroll);
    listHost_->setAutoFillBackground(false);
    list_ = new QVBoxLayout(listHost_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(10);
    list_->addStretch(1);
    scroll->setWidget(listHost_);
    column->addWidget(scroll, 1);

    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        query_ = text;
        refresh();
    });
    for (Notifier* source : std::initializer_list<Notifier*>{&routes_, &selected_, &active_, &player_}) {
        connect(source, &Notifier::changed, this, &RouteListColumn::refresh);
    }
    refresh();
}

ui::RouteCard* RouteListColumn::card(const QString& routeId) const {
    for (ui::RouteCard* c : cards_) {
        if (c->route().id == routeId) return c;
    }
    return nullptr;
}

void RouteListColumn::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        cardState_.clear();  // the pills' labels are in the old language
        refresh();
    }
}

void RouteListColumn::refresh() {
    const SavedRouteList* all = routes_.state().valueOrNull();
    const QString query = query_.trimmed().toLower();
    std::vector<route_core::SavedRoute> shown;
    if (all) {
        for (const auto& route : *all) {
            if (query.isEmpty() || route.name.toLower().contains(query)) shown.push_back(route);
        }
    }
    count_->setText(routeCountText(static_cast<long long>(shown.size())));
    ui::followDirection(count_);
    rebuildCards(shown);
}

void RouteListColumn::rebuildCards(const std::vector<route_core::SavedRoute>& shown) {
    const DesktopPlaybackState& run = player_.state();
    const bool running = isRunning(run.status);
    const std::optional<QString> activeId =
        active_.value() ? std::optional<QString>(active_.value()->id) : std::nullopt;
    const std::optional<QString> playedId = run.routeId ? run.routeId : activeId;

    // What each card shows; the cards are built again only when that changes.
    QStringList state;
    for (const auto& route : shown) {
        const bool selected = activeId == route.id;
        const bool played = playedId == route.id;
        state << QStringLiteral("%1|%2|%3|%4").arg(route.id).arg(selected).arg(played ? int(run.status) : -1).arg(!running || selected);
    }
    if (state == cardState_ && shown == shown_) return;
    cardState_ = state;
    shown_ = shown;

    for (ui::RouteCard* old : cards_) {
        list_->removeWidget(old);
        old->deleteLater();
    }
    cards_.clear();
    int at = 0;
    for (const auto& route : shown) {
        ui::RouteCard::Options options;
        options.selected = activeId == route.id;
        if (playedId == route.id) options.status = pill(run.status);
        auto* card = new ui::RouteCard(route, options, listHost_);
        card->setObjectName(QStringLiteral("routeCard_") + route.id);
        // While a run is running only the active route's card reacts.
        card->setEnabled(!running || options.selected);
        const QString id = route.id;
        connect(card, &ui::RouteCard::tapped, this, [this, id] { guarded(QStringLiteral("routes"), this, [&] { open(id); }); });
        list_->insertWidget(at++, card);
        cards_.append(card);
    }
}

void RouteListColumn::open(const QString& routeId) { selected_.setState(routeId); }

}  // namespace vepra
