#pragma once

#include "ui/map/vector/map_theme.h"
#include "ui/map/vector/sprite_index.h"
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
    struct Target {
        int zoom = 0;           // the zoom the style is evaluated at (the drawn tile's zoom)
        int sizePx = 256;       // logical size of the drawn tile
        qreal pixelRatio = 1;
        // The drawn tile is this part of each source tile: the source tile is split `split`
        // times along each axis and (col, row) is taken; 1, 0, 0 for the whole tile.
        int split = 1;
        int col = 0;
        int row = 0;
    };

    // `sources` maps a source name ("openmaptiles") to its tile; a missing one draws nothing. Once
    // `cancelled` is set it stops between layers and returns what it drew so far.
    static QImage render(const MapTheme& theme, const std::map<std::string, std::shared_ptr<const VectorTile>>& sources,
                         const Target& target, const SpriteIndex* sprites = nullptr, const QImage* atlas = nullptr,
                         const std::atomic_bool* cancelled = nullptr);
};

}  // namespace ui::vt
