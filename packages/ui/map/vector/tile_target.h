#pragma once

#include <QtGlobal>

namespace ui::vt {

// The square a tile is drawn into, and which part of its source tiles it shows.
struct TileTarget {
    int zoom = 0;  // the zoom the style is evaluated at (the drawn tile's zoom)
    int x = 0;     // the drawn tile's column and row at that zoom
    int y = 0;
    double sizePx = 256;  // logical size of the drawn tile; the image is whole device pixels, rounded up
    qreal pixelRatio = 1;
    // The drawn tile is this part of each source tile: the source tile is split `split`
    // times along each axis and (col, row) is taken; 1, 0, 0 for the whole tile.
    int split = 1;
    int col = 0;
    int row = 0;
    // Every line stroked in one go, the plain and slow way: what the faster ways of drawing lines
    // (in pieces, round lines as their shapes) are checked against.
    bool wholeStrokes = false;
};

}  // namespace ui::vt
