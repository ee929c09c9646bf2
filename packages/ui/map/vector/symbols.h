#pragma once

#include "ui/map/vector/map_theme.h"
#include "ui/map/vector/tile_target.h"
#include "ui/map/vector/vector_tile.h"

#include <QRectF>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui::vt {

// One label or icon a symbol layer asks for, before placement: what it shows and where, in world
// units (the whole map is 0..1), so that it can be placed at any zoom.
struct SymbolCandidate {
    int layer = 0;                    // index of its layer in the theme: later layers are placed first
    const TileLayer* data = nullptr;  // the feature, read again at the zoom it is placed at
    const TileFeature* feature = nullptr;
    QString text;  // as the layer transforms it
    QString icon;  // a sprite's name, or empty
    bool alongLine = false;
    QPointF point;              // where a point label stands
    std::vector<QPointF> line;  // the line a label follows, or whose middle it marks
    QRectF extent;              // the bounds of `line` for a label set at one point of it
};

// The symbols of one drawn tile. Only anchors inside `bounds` belong to it, so that a symbol on
// a tile's edge, which both neighbours carry, is placed once.
struct TileSymbols {
    // Left and top edges belong to the tile, right and bottom ones to its neighbours.
    static bool owns(const QRectF& bounds, QPointF p) {
        return p.x() >= bounds.left() && p.x() < bounds.right() && p.y() >= bounds.top() && p.y() < bounds.bottom();
    }

    QRectF bounds;                                                   // the drawn tile, in world units
    std::map<std::string, std::shared_ptr<const VectorTile>> tiles;  // keeps the features alive
    std::vector<SymbolCandidate> candidates;
};

// The symbols of the tile that a target draws, from the sources' tiles.
std::shared_ptr<const TileSymbols> collectSymbols(
    const MapTheme& theme, const std::map<std::string, std::shared_ptr<const VectorTile>>& sources,
    const TileTarget& target);

}  // namespace ui::vt
