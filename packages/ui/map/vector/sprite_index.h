#pragma once

#include "foundation/core/json.h"

#include <QHash>
#include <QRect>
#include <QString>
#include <QStringList>

namespace ui::vt {

struct SpriteEntry {
    QRect rect;  // in atlas pixels
    double pixelRatio = 1;
    bool sdf = false;
};

// The sprite sheet's index: icon name to its place in the atlas image.
struct SpriteIndex {
    QHash<QString, SpriteEntry> entries;

    // Entries that are not objects with whole non-negative x, y, width and height are left out
    // and named in `warnings`. Throws FormatException when the document is not an object.
    static SpriteIndex read(const foundation::Json& json, QStringList* warnings = nullptr);
};

}  // namespace ui::vt
