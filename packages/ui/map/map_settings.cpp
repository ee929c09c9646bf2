/*
 * Holds the one mutable settings object, built on first use and shared by callers.
 */
#include "ui/map/map_settings.h"

namespace ui {

MapSettings& MapSettings::current() {
    static MapSettings settings;
    return settings;
}

}  // namespace ui
