// The saved-places model under Qt's own model checks, through every kind of change a new list
// brings, with what a view reads of each row.
#include "features/places/presentation/place_list_view.h"
#include "ui/format/fmt.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

#include <vector>

namespace vepra {
namespace {

// The longitude is the same for each place; id, name and latitude are enough to tell rows apart.
route_core::Place place(const char* id, const char* name, double lat) {
    route_core::Place p;
    p.id = QString::fromLatin1(id);
    p.name = QString::fromLatin1(name);
    p.lat = lat;
    p.lng = 4.89;
    return p;
}

TEST(PlaceListModel, PassesQtsModelChecksThroughInsertsRemovalsMovesAndChanges) {
    PlaceListModel model;
    // Attached before the first change because it follows the model's signals, and declared after
    // the model so that it is destroyed first. In Fatal mode a broken rule aborts the run on the
    // spot.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto home = place("p1", "Home", 52.37), work = place("p2", "Work", 52.38), gym = place("p3", "Gym", 52.39),
               park = place("p4", "Park", 52.40);
    // Each list is compared with the one before it: filling an empty model, inserting at row 1,
    // removing it, moving the last row to the front, renaming, shrinking to one changed row,
    // clearing, and filling again.
    const std::vector<std::vector<route_core::Place>> steps{
        {home, work, gym},
        {home, park, work, gym},
        {home, work, gym},
        {gym, home, work},
        {gym, home.withName("Home again"), work},
        {gym.withFavorite(true)},
        {},
        {park},
    };
    for (const auto& step : steps) {
        model.setRows(step);
        ASSERT_EQ(model.rowCount(), static_cast<int>(step.size()));
        for (int i = 0; i < model.rowCount(); ++i) {
            const route_core::Place& p = step[static_cast<std::size_t>(i)];
            const QModelIndex at = model.index(i);
            EXPECT_EQ(model.data(at, Qt::DisplayRole).toString(), ui::Fmt::name(p.name));
            EXPECT_EQ(model.data(at, Qt::AccessibleDescriptionRole).toString(), ui::Fmt::latLng(p.lat, p.lng));
            // The lookup by id must agree with the row order after each change.
            EXPECT_EQ(model.rowOf(p.id), i);
        }
    }
}

}  // namespace
}  // namespace vepra
