#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace ui {

// The kit's icons, drawn from 24-unit outline paths in one colour.
enum class AppIcon {
    navigation,  // the fallback brand mark
    shieldCheck,
    openInNew,
    info,
    search,
    copy,
    turnRight,
    route,
    key,
    play,
    pause,
    stop,
    add,
    close,
    download,
    upload,
    edit,
    draw,
    directions,
    backup,
    restore,
    refresh,
    check,
    exclamation,
    ellipsis,
    iphone,
    android,
    myLocation,
    star,
    starOutline,
    deleteOutline,
    place,
    visibility,     // an open eye: show a hidden key
    visibilityOff,  // a crossed eye: hide it again
    routeFork,
    flag,
    undo,
    redo,
    editOutline,
    tripOrigin,  // a ring: where a trip begins
    hail,        // a person waving for a ride
    pickTarget,  // crosshairs: choose a point on the map
    errorOutline,
    expandMore,  // a chevron down: a drop-down opens here
};

class AppIcons {
public:
    // The icon at `size` pixels (device pixel ratio 1 unless given) in `color`.
    static QPixmap pixmap(AppIcon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);
    static QIcon icon(AppIcon icon, int size, const QColor& color);
    // The icon's SVG document in the colour.
    static QByteArray svg(AppIcon icon, const QColor& color);
};

}  // namespace ui
