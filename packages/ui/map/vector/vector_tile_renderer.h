#pragma once

#include "ui/map/vector/map_theme.h"
#include "ui/map/vector/sprite_index.h"
#include "ui/map/vector/tile_target.h"
#include "ui/map/vector/vector_tile.h"

#include <QImage>

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace ui::vt {

// Draws the features of vector tiles with a theme into square tile images.
class VectorTileRenderer {
public:
    using Target = TileTarget;

    // `sources` maps a source name ("openmaptiles") to its tile; a missing one draws nothing. Once
    // `cancelled` is set it stops between layers and returns what it drew so far. The tile's own
    // labels are placed on it as if no other tile were around.
    static QImage render(const MapTheme& theme, const std::map<std::string, std::shared_ptr<const VectorTile>>& sources,
                         const Target& target, const SpriteIndex* sprites = nullptr, const QImage* atlas = nullptr,
                         const std::atomic_bool* cancelled = nullptr);
    // Only the fills and lines, for a map that places the labels of all its tiles at once.
    static QImage renderGeometry(const MapTheme& theme,
                                 const std::map<std::string, std::shared_ptr<const VectorTile>>& sources,
                                 const Target& target, const SpriteIndex* sprites = nullptr,
                                 const QImage* atlas = nullptr, const std::atomic_bool* cancelled = nullptr);
};

}  // namespace ui::vt
