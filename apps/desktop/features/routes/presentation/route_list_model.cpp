#include "features/routes/presentation/route_list_model.h"

#include "ui/widgets/card_list_view.h"
#include "ui/widgets/route_card_delegate.h"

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
            const QString state = row.look.options.status
                                      ? row.look.options.status->text
                                      : ui::RouteCard::lastPlayedOf(row.route, row.look.options.now);
            return ui::RouteCard::summaryOf(row.route) + QStringLiteral(" · ") + state;
        }
        case ui::RouteCardDelegate::RouteRole: return QVariant::fromValue(&row.route);
        case ui::RouteCardDelegate::OptionsRole: return QVariant::fromValue(row.look.options);
        case ui::RouteCardDelegate::ShapeRole: return ui::RouteCardDelegate::shapeOf(row.look.options);
        case ui::CardListView::InteractiveRole: return row.look.interactive;
        case ui::CardListView::LongPressRole: return row.look.deletable;
        default: return {};
    }
}

void RouteListModel::setRoutes(std::vector<route_core::SavedRoute> routes) {
    const LookOf lookOf = looks_();
    std::vector<RouteListRow> next;
    next.reserve(routes.size());
    for (route_core::SavedRoute& route : routes) {
        Look look = lookOf(route);
        next.push_back(RouteListRow{std::move(route), std::move(look)});
    }
    setRows(std::move(next));
}

void RouteListModel::refreshLooks() {
    const LookOf lookOf = looks_();
    std::vector<int> changed;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Look look = lookOf(rows_[i].route);
        if (look == rows_[i].look) continue;
        rows_[i].look = std::move(look);
        changed.push_back(static_cast<int>(i));
    }
    announceChanged(changed);
}

}  // namespace vepra
