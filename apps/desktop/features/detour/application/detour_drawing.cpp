/*
 * Changes the drawing by replacing its whole state: each edit copies or rebuilds it and passes it
 * to setState, which tells the listeners. Only clear() keeps the purpose; cancel() returns it to
 * none.
 */
#include "features/detour/application/detour_drawing.h"

namespace vepra {

void DetourDrawing::start(DrawPurpose purpose) { setState(DetourDrawingState{{}, purpose}); }

void DetourDrawing::add(route_core::GeoPoint point) {
    DetourDrawingState next = state();
    next.points.push_back(std::move(point));
    setState(std::move(next));
}

void DetourDrawing::undo() {
    if (state().points.empty()) return;
    DetourDrawingState next = state();
    next.points.pop_back();
    setState(std::move(next));
}

void DetourDrawing::clear() { setState(DetourDrawingState{{}, state().purpose}); }

void DetourDrawing::cancel() { setState(DetourDrawingState{}); }

}  // namespace vepra
