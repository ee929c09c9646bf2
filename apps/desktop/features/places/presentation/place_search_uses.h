#pragma once

#include "route_core/model/geo_point.h"
#include "ui/widgets/place_search_field.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace route_core {
class PlaceSuggester;
}  // namespace route_core

namespace vepra {

class GeoApi;

// What a screen's place search uses: the run's suggestions and search, its failures reported
// under `area` and shown over `context`, and the texts in the active language.
ui::PlaceSearchField::Uses placeSearchUses(route_core::PlaceSuggester& suggester, GeoApi& geo, const QString& area,
                                           QWidget* context, std::function<std::optional<route_core::GeoPoint>()> near);

}  // namespace vepra
