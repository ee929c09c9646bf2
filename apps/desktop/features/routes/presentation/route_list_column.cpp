/*
 * Shows the saved routes as a searchable list of cards and carries out what the user asks of them:
 * open, edit, duplicate, export or delete. A change of the library or the search goes through
 * refreshRoutes(), which decides the rows. A change of selection, run or edit goes through
 * refreshLooks(), which only restyles them by the rule from looks(). The longer actions are
 * coroutines that can outlive this widget, so they hold it through a QPointer and test that after
 * waiting. One rule runs through it all: the active route of a running run and the route being
 * edited are not deleted from here.
 */
#include "features/routes/presentation/route_list_column.h"

#include "features/editing/application/route_editor.h"
#include "features/editing/presentation/edit_texts.h"
#include "features/editing/presentation/route_editing.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/routes.h"
#include "features/routes/application/selected_route.h"
#include "features/routes/presentation/delete_route_dialog.h"
#include "features/routes/presentation/export_route.h"
#include "features/routes/presentation/playback_status_label.h"
#include "l10n/app_labels.h"
#include "shell/frame/guarded.h"
#include "shell/frame/tall_menu.h"
#include "shell/overlay/snack_host.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/card_list_view.h"
#include "ui/widgets/paragraph_label.h"
#include "ui/widgets/route_card.h"
#include "ui/widgets/route_card_delegate.h"
#include "ui/widgets/routes_search_field.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vepra {
namespace {

// Idle gives no pill at all, so the card stays plain. Starting and paused share the neutral tone
// and differ only by their label.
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

// English takes the singular for exactly 1, so 0 gives "0 routes". The Persian text has one form
// for every number.
QString routeCountText(long long count) {
    if (AppLocalizations::current().isFa()) return QString::number(count) + QStringLiteral(" مسیر");
    return count == 1 ? QStringLiteral("1 route") : QString::number(count) + QStringLiteral(" routes");
}

// The widgets and the model come first, then the connections, and refreshRoutes() last, since it
// touches the count, the list, the sentence and the model.
RouteListColumn::RouteListColumn(const Uses& uses, QWidget* parent)
    : QWidget(parent),
      exporter_(uses.routeExporter),
      routes_(uses.routes()),
      selected_(uses.selectedRoute()),
      active_(uses.activeSavedRoute()),
      player_(uses.desktopPlayback()),
      editor_(uses.routeEditor()) {
    setObjectName(QStringLiteral("routeListColumn"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    search_ = new ui::RoutesSearchField(this);
    column->addWidget(search_);
    count_ = ui::textLabel(QString(), ui::AppTypography::caption(), this);
    column->addWidget(count_);
    // The model gets a callback and not a finished rule, so each call of it reads the run,
    // selection and edit as they are then.
    model_ = new RouteListModel([this] { return looks(); }, this);
    view_ = new ui::CardListView("routes", this);
    view_->setObjectName(QStringLiteral("routeList"));
    delegate_ = new ui::RouteCardDelegate(view_);
    view_->setCardDelegate(delegate_);
    view_->setModel(model_);
    column->addWidget(view_, 1);
    // In the list's place while the search matches no name.
    noMatch_ = new ui::ParagraphLabel(QString(), ui::AppTypography::body().withColor(ui::AppColors::muted), this);
    noMatch_->setObjectName(QStringLiteral("routeFilterNoMatch"));
    noMatch_->hide();
    column->addWidget(noMatch_);
    // Read just before the stretch is added, so it is that item's index: search 0, count 1, list
    // 2, sentence 3, stretch 4. An item inserted above later would make it wrong.
    noMatchGap_ = column->count();
    column->addStretch(0);

    // textEdited fires for the user's typing only. Text set by code does not reach query_ and
    // leaves the list unfiltered.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        query_ = text;
        refreshRoutes();
    });
    // Rows are those of the filtered list, so a route is looked up through the model and not in
    // the library.
    auto routeOf = [this](const QModelIndex& index) { return model_->route(index.row()); };
    connect(view_, &ui::CardListView::tapped, this, [this, routeOf](const QModelIndex& index) {
        guarded(QStringLiteral("routes"), this, open(routeOf(index).id));
    });
    // Shared by the long press and the remove request. It works on a copy of the route, since the
    // rows may change while the question is open.
    auto askDelete = [this, routeOf](const QModelIndex& index) {
        const route_core::SavedRoute route = routeOf(index);
        if (deleteAllowed(route.id)) guarded(QStringLiteral("routes"), this, confirmDelete(route));
    };
    connect(view_, &ui::CardListView::longPressed, this, askDelete);
    connect(view_, &ui::CardListView::removeRequested, this, askDelete);
    // A right press anywhere on a card, also on one that a running run has locked.
    connect(view_, &ui::CardListView::menuRequested, this, [this, routeOf](const QModelIndex& index, const QPoint& at) {
        // The menu is opened by id, and openMenu() finds the row again for itself.
        const QString id = routeOf(index).id;
        guarded(QStringLiteral("routes"), this, [&] { openMenu(id, at); });
    });
    connect(&routes_, &Notifier::changed, this, &RouteListColumn::refreshRoutes);
    // These four change how cards look but not which are shown, so the filter need not run again.
    for (Notifier* source : std::initializer_list<Notifier*>{&selected_, &active_, &player_, &editor_}) {
        connect(source, &Notifier::changed, this, &RouteListColumn::refreshLooks);
    }
    updateAccessibleName();
    refreshRoutes();
}

void RouteListColumn::updateAccessibleName() {
    view_->setAccessibleName(T(QStringLiteral("Routes"), QStringLiteral("مسیرها")));
}

// Scrolls first and measures after, because scrolling moves the card within the viewport. Asking
// for the rectangle therefore has a visible side effect.
QRect RouteListColumn::cardRect(const QString& routeId) {
    const int row = model_->rowOf(routeId);
    if (row < 0) return {};
    const QModelIndex index = model_->index(row);
    view_->scrollTo(index);
    return view_->cardRect(index);
}

ui::RouteCard* RouteListColumn::paintedCard(const QString& routeId) const {
    const int row = model_->rowOf(routeId);
    if (row < 0) return nullptr;
    return delegate_->cardFor(model_->index(row), view_->viewport()->width());
}

void RouteListColumn::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // The pills' labels and the cards' lines are in the old language.
        updateAccessibleName();
        // Also puts the count and the no-match sentence into the new language.
        refreshRoutes();
    }
}

// Filters by name, ignoring case and outer spaces: " PARK " finds "Park loop". A blank query shows
// every route. While the library has no value the result is empty and the count is 0.
void RouteListColumn::refreshRoutes() {
    const SavedRouteList* all = routes_.state().valueOrNull();
    const QString query = query_.trimmed().toLower();
    std::vector<route_core::SavedRoute> shown;
    if (all && query.isEmpty()) {
        shown = *all;
    } else if (all) {
        for (const auto& route : *all) {
            if (route.name.toLower().contains(query)) shown.push_back(route);
        }
    }
    count_->setText(routeCountText(static_cast<long long>(shown.size())));
    ui::followDirection(count_);
    // The sentence needs a loaded library with routes in it and a query that is not blank. An
    // empty library therefore keeps the empty list in view and does not blame the search.
    const bool noMatch = all && !all->empty() && !query.isEmpty() && shown.empty();
    if (noMatch) {
        // The query as typed, set apart so its own direction does not turn the sentence.
        const QString typed = QStringLiteral("\u2068") + query_.trimmed() + QStringLiteral("\u2069");
        noMatch_->setText(T(QStringLiteral("No route name contains “%1”.").arg(typed),
                            QStringLiteral("هیچ نام مسیری «%1» را در خود ندارد.").arg(typed)));
    }
    noMatch_->setVisible(noMatch);
    view_->setVisible(!noMatch);
    // The sentence stands under the count, the rest of the column empty below it.
    if (auto* column = qobject_cast<QVBoxLayout*>(layout())) column->setStretch(noMatchGap_, noMatch ? 1 : 0);
    // The list is moved away here, so everything that reads its size has to come before.
    model_->setRoutes(std::move(shown));
}

void RouteListColumn::refreshLooks() { model_->refreshLooks(); }

// Takes a snapshot of the selection, the run and the edit and packs it into a rule for the model.
// The rule holds copies and does not follow later changes; the model has to ask again, which
// refreshLooks() is for. Only the ids in markedIds can differ from the plain look, so a new
// condition in the lambda that singles out another route must add its id there too.
RouteListModel::LookRule RouteListColumn::looks() const {
    const DesktopPlaybackState& run = player_.state();
    const std::optional<route_core::SavedRoute>& active = active_.value();
    const std::optional<QString> activeId = active ? std::optional<QString>(active->id) : std::nullopt;
    const std::optional<QString> playedId = run.routeId;
    const std::optional<ui::RouteCardStatus> status = pill(run.status);
    const bool running = isRunning(run.status);
    const std::optional<QString> edited = editor_.editedId();
    RouteListModel::LookRule rule;
    rule.marked = [activeId, playedId, status, running, edited](const route_core::SavedRoute& route) {
        const bool selected = activeId && *activeId == route.id;
        // The pill belongs to the route the run names, which need not be the active one. With A
        // active and a run of B, B gets the pill. If the run names no route, A gets it.
        const bool played = playedId ? *playedId == route.id : selected;
        RouteListModel::Look look;
        look.options.selected = selected;
        if (played) look.options.status = status;
        // While a run is running only the active route's card takes taps; the others can still
        // be long-pressed to delete.
        look.interactive = !running || selected;
        // As `deleteAllowed` says.
        look.deletable = !(running && selected) && edited != route.id;
        return look;
    };
    // What the rule above gives a route that is none of these.
    rule.plain.interactive = !running;
    // The same id can go in more than once, for example when the active route is also the played
    // one.
    for (const std::optional<QString>& id : {activeId, playedId, edited})
        if (id) rule.markedIds.push_back(*id);
    return rule;
}

// Makes a route the active one. The id is taken by value because the coroutine may be suspended,
// and a reference could dangle by then.
QCoro::Task<void> RouteListColumn::open(QString routeId) {
    QPointer<RouteListColumn> self(this);
    // Another route's open edit is left first; opening the edited route only selects it.
    const std::optional<QString> edited = editor_.editedId();
    if (edited && *edited != routeId) {
        auto leaving = leaveEditing(this, editor_);
        const bool left = co_await std::move(leaving);
        // If the user stays in the edit, the selection remains as it was. The widget may also have
        // gone while waiting, so self is tested before a member is used.
        if (!left || !self) co_return;
    }
    selected_.setState(routeId);
}

bool RouteListColumn::running() const { return isRunning(player_.state().status); }

// With A active in a running run, A is refused and B is allowed, unless B is being edited. When
// nothing is edited, the empty optional differs from every id and the last line gives true.
bool RouteListColumn::deleteAllowed(const QString& routeId) const {
    const bool selected = active_.value() && active_.value()->id == routeId;
    if (running() && selected) return false;
    return editor_.editedId() != routeId;
}

// Returns null when the route is not among the shown rows. Otherwise the menu pops up without
// blocking and deletes itself on closing, so the returned pointer is good only while it is open.
QMenu* RouteListColumn::openMenu(const QString& routeId, const QPoint& globalPos) {
    const int row = model_->rowOf(routeId);
    if (row < 0) return nullptr;
    const route_core::SavedRoute route = model_->route(row);
    auto* menu = new TallMenu(this);
    menu->setObjectName(QStringLiteral("routeMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // QMenu hides the tool tips of its actions by default, and the reason why editing is blocked
    // is given in one.
    menu->setToolTipsVisible(true);
    const std::optional<QString> blocked = editRouteBlocked(player_.state());
    QAction* edit = menu->addAction(T(QStringLiteral("Edit route"), QStringLiteral("ویرایش مسیر")));
    edit->setEnabled(!blocked);
    edit->setToolTip(blocked.value_or(QString()));
    QAction* copy = menu->addAction(T(QStringLiteral("Duplicate"), QStringLiteral("کپی گرفتن")));
    menu->addSeparator();
    QAction* gpx = menu->addAction(T(QStringLiteral("Export as GPX"), QStringLiteral("خروجی GPX")));
    QAction* kml = menu->addAction(T(QStringLiteral("Export as KML"), QStringLiteral("خروجی KML")));
    menu->addSeparator();
    QAction* remove = menu->addAction(T(QStringLiteral("Delete"), QStringLiteral("حذف")));
    remove->setObjectName(QStringLiteral("deleteEntry"));
    TallMenu::setDanger(remove);
    remove->setEnabled(deleteAllowed(routeId));
    QPointer<RouteListColumn> self(this);
    // Each action carries its own copy of the route, so it acts on the card that was pressed even
    // if the list has changed since.
    connect(edit, &QAction::triggered, this,
            [this, route] { guarded(QStringLiteral("edit_route"), this, startEditing(this, editor_, route)); });
    connect(copy, &QAction::triggered, this,
            [this, route] { guarded(QStringLiteral("routes"), this, duplicate(route)); });
    connect(gpx, &QAction::triggered, this, [this, route] {
        guarded(QStringLiteral("routes"), this, exportRoute(this, exporter_, route, route_core::RouteFormat::gpx));
    });
    connect(kml, &QAction::triggered, this, [this, route] {
        guarded(QStringLiteral("routes"), this, exportRoute(this, exporter_, route, route_core::RouteFormat::kml));
    });
    connect(remove, &QAction::triggered, this,
            [this, route] { guarded(QStringLiteral("routes"), this, confirmDelete(route)); });
    menu->popup(globalPos);
    return menu;
}

// Whether the route may be deleted is settled by the callers: askDelete tests it before calling,
// and the menu disables its entry.
QCoro::Task<void> RouteListColumn::confirmDelete(route_core::SavedRoute route) {
    QPointer<RouteListColumn> self(this);
    auto asking = DeleteRouteDialog::ask(this, route);
    const bool yes = co_await std::move(asking);
    // Only an explicit yes deletes.
    if (!self || !yes) co_return;
    // The rows are not touched here; refreshRoutes() runs when the library signals its change.
    auto removing = routes_.remove(route.id);
    co_await std::move(removing);
}

// Copies the route, opens the copy if no run is running, then reports it. The snack host and the
// language are taken before the first wait, so the message keeps the language the action began in.
QCoro::Task<void> RouteListColumn::duplicate(route_core::SavedRoute route) {
    QPointer<RouteListColumn> self(this);
    QPointer<SnackHost> snacks = SnackHost::of(this);
    const bool fa = AppLocalizations::current().isFa();
    auto copying = routes_.duplicate(route.id);
    const std::optional<route_core::SavedRoute> copy = co_await std::move(copying);
    // Without a copy there is nothing to open or report, so it ends silently.
    if (!copy || !self) co_return;
    // Read once after the copy is made. Opening may wait on the user, and the choice of message
    // below must match what was done here.
    const bool wasRunning = running();
    if (!wasRunning) {
        auto opening = open(copy->id);
        co_await std::move(opening);
    }
    // The second wait needs a second test. open() returns no result, so the message appears even
    // if the user chose to stay in another edit.
    if (!self || !snacks) co_return;
    const QString text = fa ? QStringLiteral("با نام ") + copy->name + QStringLiteral(" کپی شد")
                            : QStringLiteral("Copied as ") + copy->name;
    if (wasRunning) {
        snacks->show(text);
        co_return;
    }
    // Offered until dismissed: the copy is usually made to be changed.
    QPointer<RouteListColumn> column(this);
    // The action can be pressed long after this coroutine has ended, so it gets its own copy of
    // the route and a guarded pointer to the column. The editor is used only if the column still
    // exists.
    const route_core::SavedRoute made = *copy;
    RouteEditor* editor = &editor_;
    snacks->show(text,
                 SnackHost::Action{fa ? QStringLiteral("ویرایش") : QStringLiteral("Edit"),
                                   [column, editor, made] {
                                       if (column)
                                           guarded(QStringLiteral("edit_route"), column,
                                                   startEditing(column, *editor, made));
                                   }},
                 true);
    // The offer is the routes page's: choosing another tab takes it away.
    snacks->dismissWithHidden(this);
}

}  // namespace vepra
