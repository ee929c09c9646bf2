#include "features/routes/presentation/route_list_column.h"

#include "app/overlay/snack_host.h"
#include "app/shell/guarded.h"
#include "features/routes/presentation/export_route.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/routes_page_seams.h"
#include "app/shell/tall_menu.h"
#include "l10n/app_labels.h"
#include "ui/theme/app_typography.h"
#include "ui/widgets/route_card.h"
#include "ui/widgets/routes_search_field.h"
#include "ui/widgets/style_util.h"

#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vepra {
namespace {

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
      container_(container),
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
    std::vector<Notifier*> sources{&routes_, &selected_, &active_, &player_};
    const RoutesPageSeams& seams = container.read(routesPageSeamsProvider);
    if (seams.editState) {
        if (Notifier* edit = seams.editState()) sources.push_back(edit);
    }
    for (Notifier* source : sources) connect(source, &Notifier::changed, this, &RouteListColumn::refresh);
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
        state << QStringLiteral("%1|%2|%3|%4|%5")
                     .arg(route.id)
                     .arg(selected)
                     .arg(played ? int(run.status) : -1)
                     .arg(!running || selected)
                     .arg(deleteAllowed(route.id));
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
        connect(card, &ui::RouteCard::tapped, this, [this, id] { guarded(QStringLiteral("routes"), this, open(id)); });
        if (deleteAllowed(id)) {
            connect(card, &ui::RouteCard::longPressed, this,
                    [this, route] { guarded(QStringLiteral("routes"), this, confirmDelete(route)); });
        }
        card->installEventFilter(this);
        list_->insertWidget(at++, card);
        cards_.append(card);
    }
}

QCoro::Task<void> RouteListColumn::open(QString routeId) {
    QPointer<RouteListColumn> self(this);
    const RoutesPageSeams& seams = container_.read(routesPageSeamsProvider);
    // Another route's open edit is left first; opening the edited route only selects it.
    const std::optional<QString> edited = seams.editedId();
    if (edited && *edited != routeId) {
        auto leaving = seams.leave(this);
        const bool left = co_await std::move(leaving);
        if (!left || !self) co_return;
    }
    selected_.setState(routeId);
}

bool RouteListColumn::running() const { return isRunning(player_.state().status); }

bool RouteListColumn::deleteAllowed(const QString& routeId) const {
    const bool selected = active_.value() && active_.value()->id == routeId;
    if (running() && selected) return false;
    return container_.read(routesPageSeamsProvider).editedId() != routeId;
}

bool RouteListColumn::eventFilter(QObject* watched, QEvent* event) {
    // A right click anywhere on a card, also on one that a running run has disabled.
    if (event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        auto* card = qobject_cast<ui::RouteCard*>(watched);
        if (card && press->button() == Qt::RightButton) {
            const QString id = card->route().id;
            const QPoint at = press->globalPosition().toPoint();
            guarded(QStringLiteral("routes"), this, [&] { openMenu(id, at); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QMenu* RouteListColumn::openMenu(const QString& routeId, const QPoint& globalPos) {
    ui::RouteCard* c = card(routeId);
    if (!c) return nullptr;
    const route_core::SavedRoute route = c->route();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("routeMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    styleTallMenu(menu);
    menu->setToolTipsVisible(true);
    const RoutesPageSeams& seams = container_.read(routesPageSeamsProvider);
    const std::optional<QString> blocked = editRouteBlocked(player_.state());
    QAction* edit = menu->addAction(T(QStringLiteral("Edit route"), QStringLiteral("ویرایش مسیر")));
    // Without the route editor the entry stays disabled.
    edit->setEnabled(!blocked && seams.canEdit());
    edit->setToolTip(blocked.value_or(QString()));
    QAction* copy = menu->addAction(T(QStringLiteral("Duplicate"), QStringLiteral("کپی گرفتن")));
    menu->addSeparator();
    QAction* gpx = menu->addAction(T(QStringLiteral("Export as GPX"), QStringLiteral("خروجی GPX")));
    QAction* kml = menu->addAction(T(QStringLiteral("Export as KML"), QStringLiteral("خروجی KML")));
    menu->addSeparator();
    QAction* remove = menu->addAction(T(QStringLiteral("Delete"), QStringLiteral("حذف")));
    remove->setObjectName(QStringLiteral("deleteEntry"));
    remove->setEnabled(deleteAllowed(routeId));
    QPointer<RouteListColumn> self(this);
    connect(edit, &QAction::triggered, this, [this, route] {
        const RoutesPageSeams& pageSeams = container_.read(routesPageSeamsProvider);
        if (pageSeams.startEditing) guarded(QStringLiteral("edit_route"), this, pageSeams.startEditing(this, route));
    });
    connect(copy, &QAction::triggered, this, [this, route] { guarded(QStringLiteral("routes"), this, duplicate(route)); });
    connect(gpx, &QAction::triggered, this, [this, route] {
        guarded(QStringLiteral("routes"), this, exportRoute(this, container_, route, route_core::RouteFormat::gpx));
    });
    connect(kml, &QAction::triggered, this, [this, route] {
        guarded(QStringLiteral("routes"), this, exportRoute(this, container_, route, route_core::RouteFormat::kml));
    });
    connect(remove, &QAction::triggered, this, [this, route] { guarded(QStringLiteral("routes"), this, confirmDelete(route)); });
    menu->popup(globalPos);
    return menu;
}

QCoro::Task<void> RouteListColumn::confirmDelete(route_core::SavedRoute route) {
    QPointer<RouteListColumn> self(this);
    const bool fa = AppLocalizations::current().isFa();
    QPointer<QMessageBox> box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("deleteRouteDialog"));
    // Deleted once the answer is in: the wait for the answer is delivered through the dialog.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(AppLabels::deleteQuestion(AppLocalizations::current(), route.name));
    box->setText(box->windowTitle());
    box->setInformativeText(fa ? QStringLiteral("فایل واردشده از این کامپیوتر پاک می‌شود.")
                               : QStringLiteral("The imported file is removed from this computer."));
    QPushButton* cancel = box->addButton(fa ? QStringLiteral("انصراف") : QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* yes = box->addButton(fa ? QStringLiteral("حذف") : QStringLiteral("Delete"), QMessageBox::AcceptRole);
    yes->setObjectName(QStringLiteral("deleteRouteYes"));
    yes->setStyleSheet(QStringLiteral("color: #A61B1B;"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QPointer<QAbstractButton> chosen;
    connect(box, &QMessageBox::buttonClicked, box, [&chosen](QAbstractButton* b) { chosen = b; });
    box->open();
    auto finished = qCoro(box.data(), &QDialog::finished);
    co_await std::move(finished);
    if (box) box->deleteLater();
    // Only an explicit yes deletes.
    if (!self || !chosen || chosen != yes) co_return;
    auto removing = routes_.remove(route.id);
    co_await std::move(removing);
}

QCoro::Task<void> RouteListColumn::duplicate(route_core::SavedRoute route) {
    QPointer<RouteListColumn> self(this);
    QPointer<SnackHost> snacks = SnackHost::of(this);
    const bool fa = AppLocalizations::current().isFa();
    auto copying = routes_.duplicate(route.id);
    const std::optional<route_core::SavedRoute> copy = co_await std::move(copying);
    if (!copy || !self) co_return;
    const bool wasRunning = running();
    if (!wasRunning) {
        auto opening = open(copy->id);
        co_await std::move(opening);
    }
    if (!self || !snacks) co_return;
    const QString text = fa ? QStringLiteral("با نام ") + copy->name + QStringLiteral(" کپی شد") : QStringLiteral("Copied as ") + copy->name;
    const RoutesPageSeams& seams = container_.read(routesPageSeamsProvider);
    if (wasRunning || !seams.startEditing) {
        snacks->show(text);
        co_return;
    }
    // Offered until dismissed: the copy is usually made to be changed.
    QPointer<RouteListColumn> column(this);
    const route_core::SavedRoute made = *copy;
    ProviderContainer* container = &container_;
    snacks->show(text,
                 SnackHost::Action{fa ? QStringLiteral("ویرایش") : QStringLiteral("Edit"),
                                   [column, container, made] {
                                       if (!column) return;
                                       const RoutesPageSeams& s = container->read(routesPageSeamsProvider);
                                       if (s.startEditing) guarded(QStringLiteral("edit_route"), column, s.startEditing(column, made));
                                   }},
                 true);
}

}  // namespace vepra
