/*
 * Drives one drawing through its steps, checking the state along the way and counting the change
 * signals over the whole run.
 */
#include "features/detour/application/detour_drawing.h"

#include <gtest/gtest.h>

namespace vepra {
namespace {

route_core::GeoPoint at(double lat, double lng) { return route_core::GeoPoint{lat, lng, std::nullopt, std::nullopt}; }

TEST(DetourDrawingTest, EachStepReplacesTheStateAndKeepsOrLeavesThePurposeAsItShould) {
    DetourDrawing drawing;
    int changes = 0;
    QObject::connect(&drawing, &Notifier::changed, [&] { ++changes; });
    EXPECT_EQ(drawing.state(), DetourDrawingState{});

    drawing.undo();  // nothing to drop
    EXPECT_EQ(drawing.state(), DetourDrawingState{});
    EXPECT_EQ(changes, 0);

    drawing.start(DrawPurpose::live);
    drawing.add(at(1, 1));
    drawing.add(at(2, 2));
    drawing.add(at(3, 3));
    drawing.undo();
    EXPECT_EQ(drawing.state(), (DetourDrawingState{{at(1, 1), at(2, 2)}, DrawPurpose::live}));

    // Clearing drops the points but keeps the purpose, unlike cancel below, which resets both.
    drawing.clear();
    EXPECT_EQ(drawing.state(), (DetourDrawingState{{}, DrawPurpose::live}));

    drawing.add(at(4, 4));
    drawing.start(DrawPurpose::planned);  // a new drawing starts empty
    EXPECT_EQ(drawing.state(), (DetourDrawingState{{}, DrawPurpose::planned}));

    drawing.add(at(5, 5));
    drawing.cancel();
    EXPECT_EQ(drawing.state(), DetourDrawingState{});
    // One signal per step that altered something: start, three adds and undo make 5, clear 6, add
    // and start 8, add and cancel 10. The first undo adds none.
    EXPECT_EQ(changes, 10);
}

}  // namespace
}  // namespace vepra
