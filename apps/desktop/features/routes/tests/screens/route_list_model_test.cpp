// The route list's looks after changes of the selection, the run and the edit: only the marked
// routes are asked again while the others' look stays, and every row ends as a full pass would
// have left it, also after rows came and went.
#include "features/routes/presentation/route_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <set>

namespace vepra {
namespace {

// What the looks depend on, as the library column gathers it.
struct Inputs {
    std::optional<QString> active;
    std::optional<QString> played;
    bool running = false;
    std::optional<QString> edited;
};

RouteListModel::Look expectedLook(const Inputs& in, const QString& id) {
    RouteListModel::Look look;
    const bool selected = in.active == id;
    look.options.selected = selected;
    if (in.played ? *in.played == id : selected)
        look.options.status = ui::RouteCardStatus{QStringLiteral("Playing"), ui::PillTone::accent};
    look.interactive = !in.running || selected;
    look.deletable = !(in.running && selected) && in.edited != id;
    return look;
}

RouteListModel::LookRule ruleFor(const Inputs& in, int* asked) {
    RouteListModel::LookRule rule;
    rule.marked = [in, asked](const route_core::SavedRoute& route) {
        ++*asked;
        return expectedLook(in, route.id);
    };
    rule.plain = expectedLook(in, QStringLiteral("none of them"));
    for (const auto& id : {in.active, in.played, in.edited})
        if (id) rule.markedIds.push_back(*id);
    return rule;
}

std::vector<route_core::SavedRoute> routesNamed(int count, int skip = -1) {
    std::vector<route_core::SavedRoute> routes;
    for (int i = 0; i < count; ++i) {
        if (i == skip) continue;
        route_core::SavedRoute route;
        route.id = QStringLiteral("r%1").arg(i);
        route.name = route.id;
        routes.push_back(route);
    }
    return routes;
}

TEST(RouteListModelLooks, ARefreshAsksOnlyTheMarkedRoutesAndEndsAsAFullPassWould) {
    Inputs in;
    int asked = 0;
    RouteListModel model([&] { return ruleFor(in, &asked); });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRoutes(routesNamed(1000));
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    struct Step {
        const char* what;
        Inputs inputs;
        // How many routes may be asked: the ones marked before or now; all of them when the
        // plain look changes.
        int mostAsked;
    };
    const std::vector<Step> steps = {
        {"select one", {"r5", std::nullopt, false, std::nullopt}, 1},
        {"select another", {"r900", std::nullopt, false, std::nullopt}, 2},
        {"play the selected", {"r900", "r900", true, std::nullopt}, 1000},
        {"the player names another route", {"r900", "r7", true, std::nullopt}, 3},
        {"stop", {"r900", "r7", false, std::nullopt}, 1000},
        {"edit one", {"r900", "r7", false, "r3"}, 3},
        {"leave the edit and the selection", {std::nullopt, std::nullopt, false, std::nullopt}, 3},
    };
    std::vector<RouteListModel::Look> before;
    for (int row = 0; row < model.rowCount(); ++row) before.push_back(model.look(row));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        in = step.inputs;
        asked = 0;
        changes.clear();
        model.refreshLooks();
        EXPECT_LE(asked, step.mostAsked);
        std::set<int> announced;
        for (const QList<QVariant>& change : changes)
            for (int row = change[0].toModelIndex().row(); row <= change[1].toModelIndex().row(); ++row)
                announced.insert(row);
        for (int row = 0; row < model.rowCount(); ++row) {
            const RouteListModel::Look want = expectedLook(in, model.route(row).id);
            EXPECT_EQ(model.look(row), want) << "row " << row;
            EXPECT_EQ(announced.count(row) == 1, !(before[static_cast<std::size_t>(row)] == want)) << "row " << row;
            before[static_cast<std::size_t>(row)] = want;
        }
    }
}

TEST(RouteListModelLooks, MarkedRoutesAreFoundWhereTheyAreAfterRowsCameAndWent) {
    Inputs in{"r10", std::nullopt, false, std::nullopt};
    int asked = 0;
    RouteListModel model([&] { return ruleFor(in, &asked); });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRoutes(routesNamed(20));
    EXPECT_EQ(model.rowOf("r10"), 10);
    // One taken out ahead of the marked one moves it up a row; one put back moves it down.
    model.setRoutes(routesNamed(20, 3));
    ASSERT_EQ(model.rowOf("r10"), 9);
    in.active = "r12";
    model.refreshLooks();
    EXPECT_FALSE(model.look(9).options.selected);
    EXPECT_TRUE(model.look(model.rowOf("r12")).options.selected);
    model.setRoutes(routesNamed(20));
    ASSERT_EQ(model.rowOf("r12"), 12);
    in.active = "r0";
    model.refreshLooks();
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_EQ(model.look(row).options.selected, row == 0) << "row " << row;
    EXPECT_EQ(model.rowOf("gone"), -1);
}

}  // namespace
}  // namespace vepra
