#pragma once

#include "route_core/library/saved_route.h"
#include "ui/widgets/keyed_list_model.h"
#include "ui/widgets/route_card.h"

#include <functional>
#include <vector>

namespace vepra {

// What one row of the library column shows: a route and what its card shows besides it;
// `interactive` is false for a card a running run locks (it takes no taps); `deletable` says
// whether a long press asks to delete it.
struct RouteListRow {
    struct Look {
        ui::RouteCard::Options options;
        bool interactive = true;
        bool deletable = true;
        bool operator==(const Look&) const = default;
    };
    route_core::SavedRoute route;
    Look look;
    bool operator==(const RouteListRow&) const = default;
};

// The routes the library column shows, in its order, for a view that paints them as route cards.
// A change of the selection or of the run asks each row's look again and announces only the
// rows whose look changed. `Looks` gives the rule for one pass over the rows, so what every row's
// look depends on is gathered once a pass.
class RouteListModel : public ui::KeyedListModel<RouteListRow> {
    Q_OBJECT
public:
    using Look = RouteListRow::Look;
    using LookOf = std::function<Look(const route_core::SavedRoute&)>;
    using Looks = std::function<LookOf()>;

    explicit RouteListModel(Looks looks, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Shows these routes in this order.
    void setRoutes(std::vector<route_core::SavedRoute> routes);
    void refreshLooks();

    const route_core::SavedRoute& route(int row) const { return at(row).route; }
    const Look& look(int row) const { return at(row).look; }

private:
    Looks looks_;
};

}  // namespace vepra
