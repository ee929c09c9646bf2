#pragma once

#include <QString>

namespace ui {

// Where the kit's maps get their base map. One set for the run; tests point it at local servers.
struct MapSettings {
    // The vector style is "<styleServiceBase>/styles/liberty".
    QString styleServiceBase = QStringLiteral("https://tiles.openfreemap.org");
    // Raster tiles, used when the vector style cannot be loaded: "<rasterTileBase>/{z}/{x}/{y}.png".
    QString rasterTileBase = QStringLiteral("https://tile.openstreetmap.org");
    // How the raster service is told which application asks.
    QString packageId = QStringLiteral("com.morvek.vepra");

    static MapSettings& current();
};

}  // namespace ui
