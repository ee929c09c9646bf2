#pragma once

#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "route_core/model/geo_point.h"

#include <vector>

namespace vepra {

// What a detour being drawn is for: nothing, the route's planned detour, or one to take now.
enum class DrawPurpose { none, planned, live };

struct DetourDrawingState {
    std::vector<route_core::GeoPoint> points;
    DrawPurpose purpose = DrawPurpose::none;
    bool operator==(const DetourDrawingState&) const = default;
};

// The points of the detour the user draws on the map, in order.
class DetourDrawing : public StateNotifier<DetourDrawingState> {
public:
    using StateNotifier::StateNotifier;

    // Starts a new drawing with no points.
    void start(DrawPurpose purpose);
    void add(route_core::GeoPoint point);
    // Drops the last point; nothing when there is none.
    void undo();
    // Drops every point and keeps the purpose.
    void clear();
    // Drops every point and stops drawing.
    void cancel();
};

inline const Provider<DetourDrawing> detourDrawingProvider{
    QStringLiteral("detourDrawingProvider"), [](ProviderContainer&) { return std::make_unique<DetourDrawing>(); }};

}  // namespace vepra
