/*
 * Bundles the state, services and settings the places page works with, so they travel as one
 * value. PlacesPage takes the struct by const reference and keeps its own copy. Except for
 * ActiveDevice, the class types are only declared here, so a source that calls into one must
 * include its header.
 */
#pragma once

#include "features/common/application/use.h"
#include "features/devices/application/active_device.h"

namespace route_core {
class PlaceSuggester;
}  // namespace route_core

namespace vepra {

class DesktopJoystickSpeed;
class DesktopPlaceHold;
class Devices;
class GeoApi;
class MapFocus;
class Places;
class PlacesStartPoint;
class RealLocation;
class Scheduler;
class SelectedDevice;
class SelectedPlace;

// What the places page and its parts use. Built by the application's root.
struct PlacesUses {
    Use<ActiveDevice> activeDevice;
    Use<DesktopJoystickSpeed> desktopJoystickSpeed;
    Use<DesktopPlaceHold> desktopPlaceHold;
    Use<Devices> devices;
    Use<GeoApi> geoApi;
    Use<MapFocus> mapFocus;
    Use<route_core::PlaceSuggester> placeSuggest;
    Use<Places> places;
    Use<PlacesStartPoint> placesStartPoint;
    Use<RealLocation> realLocation;
    Use<Scheduler> scheduler;
    Use<SelectedDevice> selectedDevice;
    Use<SelectedPlace> selectedPlace;
    Use<bool> showMapTiles;
};

}  // namespace vepra
