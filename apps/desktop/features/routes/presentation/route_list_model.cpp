/*
 * Serves the rows of a route list to a view and keeps each card's look in step with a rule fetched
 * through `looks_`. Setting the routes replaces every row and remembers the rule used in
 * `applied_`. A later refresh fetches a new rule, compares it with the remembered one and rewrites
 * just the looks that differ. Reading a role never asks for the rule, so a change in it stays
 * unseen until one of those two passes runs.
 */
#include "features/routes/presentation/route_list_model.h"

#include "ui/widgets/card_list_view.h"
#include "ui/widgets/route_card_delegate.h"

#include <algorithm>
#include <numeric>

namespace vepra {

RouteListModel::RouteListModel(Looks looks, QObject* parent)
    : KeyedListModel([](const RouteListRow& row) { return row.route.id; }, parent), looks_(std::move(looks)) {}

Qt::ItemFlags RouteListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Locked cards stay reachable: their menu still opens.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant RouteListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const RouteListRow& row = at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return row.route.name;
        case Qt::AccessibleDescriptionRole: {
            // A status on the card wins; without one the text comes from the last play, judged
            // against the `now` stored in the look.
            const QString state = row.look.options.status
                                      ? row.look.options.status->text
                                      : ui::RouteCard::lastPlayedOf(row.route, row.look.options.now);
            return ui::RouteCard::summaryOf(row.route) + QStringLiteral(" · ") + state;
        }
        // This is a pointer into the stored row, not a copy: a reader must not keep it across a
        // setRoutes.
        case ui::RouteCardDelegate::RouteRole: return QVariant::fromValue(&row.route);
        case ui::RouteCardDelegate::OptionsRole: return QVariant::fromValue(row.look.options);
        case ui::RouteCardDelegate::ShapeRole: return ui::RouteCardDelegate::shapeOf(row.look.options);
        case ui::CardListView::InteractiveRole: return row.look.interactive;
        case ui::CardListView::LongPressRole: return row.look.deletable;
        default: return {};
    }
}

RouteListModel::Look RouteListModel::lookOf(const LookRule& rule, const route_core::SavedRoute& route) {
    return rule.markedIds.contains(route.id) ? rule.marked(route) : rule.plain;
}

void RouteListModel::setRoutes(std::vector<route_core::SavedRoute> routes) {
    LookRule rule = looks_();
    std::vector<RouteListRow> next;
    next.reserve(routes.size());
    for (route_core::SavedRoute& route : routes) {
        // Worked out before the route is moved into the row, because the lookup needs its id.
        Look look = lookOf(rule, route);
        next.push_back(RouteListRow{std::move(route), std::move(look)});
    }
    setRows(std::move(next));
    applied_ = std::move(rule);
}

void RouteListModel::refreshLooks() {
    LookRule rule = looks_();
    std::vector<int> visit;
    if (applied_ && applied_->plain == rule.plain) {
        // Only a route marked now or before can look other than it did.
        for (const QStringList* ids : {&applied_->markedIds, &rule.markedIds})
            for (const QString& id : *ids)
                if (const int row = rowOf(id); row >= 0) visit.push_back(row);
        // A route marked both before and now is found twice: rows 7, 2 and 2, 5 become 2, 5, 7, so
        // each is compared and announced once.
        std::sort(visit.begin(), visit.end());
        visit.erase(std::unique(visit.begin(), visit.end()), visit.end());
    } else {
        // With no remembered rule, or with another plain look, every row may have changed.
        visit.resize(rows_.size());
        std::iota(visit.begin(), visit.end(), 0);
    }
    std::vector<int> changed;
    for (const int row : visit) {
        RouteListRow& at = rows_[static_cast<std::size_t>(row)];
        Look look = lookOf(rule, at.route);
        if (look == at.look) continue;
        at.look = std::move(look);
        changed.push_back(row);
    }
    // Kept even when no look changed: the marked ids may differ, and the next pass needs them to
    // find the rows that lose their mark.
    applied_ = std::move(rule);
    announceChanged(changed);
}

}  // namespace vepra
