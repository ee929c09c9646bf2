#pragma once

#include "route_core/library/saved_route.h"
#include "ui/widgets/keyed_list_model.h"
#include "ui/widgets/route_card.h"

#include <QStringList>

#include <functional>
#include <optional>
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
// A change of the selection or of the run asks the looks again and announces only the rows whose
// look changed. `Looks` gives the rule for one pass: the look of the few routes it marks (the
// selected, the played, the edited one), and the one look of every other route, so a pass over
// thousands of rows visits only the marked ones while that plain look stays the same.
class RouteListModel : public ui::KeyedListModel<RouteListRow> {
    Q_OBJECT
public:
    using Look = RouteListRow::Look;
    using LookOf = std::function<Look(const route_core::SavedRoute&)>;
    struct LookRule {
        LookOf marked;
        Look plain;
        QStringList markedIds;
    };
    using Looks = std::function<LookRule()>;

    explicit RouteListModel(Looks looks, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Shows these routes in this order.
    void setRoutes(std::vector<route_core::SavedRoute> routes);
    void refreshLooks();

    const route_core::SavedRoute& route(int row) const { return at(row).route; }
    const Look& look(int row) const { return at(row).look; }

private:
    static Look lookOf(const LookRule& rule, const route_core::SavedRoute& route);

    Looks looks_;
    // The rule every row's look was last worked out by.
    std::optional<LookRule> applied_;
};
}  // namespace vepra
