#pragma once

#include "ui/map/vector/sprite_index.h"
#include "ui/map/vector/symbols.h"

#include <QImage>

#include <atomic>
#include <memory>
#include <vector>

namespace ui::vt {

// A label or icon that won its place, drawn as an image ready to be put on the map.
struct PlacedLabel {
    QPointF anchor;  // world units
    QPointF offset;  // the image's top-left from the anchor, logical px at the frame's zoom
    QImage image;    // at the frame's pixel ratio
    QString text;
    QString icon;  // the sprite drawn, if any
};

// The labels of one placement pass over the tiles in view, at one zoom.
struct LabelFrame {
    double zoom = 0;
    qreal pixelRatio = 1;
    std::vector<PlacedLabel> labels;
};

// One placement pass over the symbols of several tiles: later layers first, each label kept only
// where it collides with no label placed before it, lines labelled along their course (upright,
// every `symbol-spacing` px) and a name not repeated close to itself. Sizes and colours are read
// at `zoom`, which may be fractional. Stops early once `cancelled` is set.
LabelFrame placeLabels(const MapTheme& theme, const std::vector<std::shared_ptr<const TileSymbols>>& tiles, double zoom,
                       qreal pixelRatio, const SpriteIndex* sprites = nullptr, const QImage* atlas = nullptr,
                       const std::atomic_bool* cancelled = nullptr);

}  // namespace ui::vt
