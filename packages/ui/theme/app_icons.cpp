/*
 * Turns an icon value and a colour into pixels by way of an SVG document built in memory. pathOf()
 * supplies the outline, svg() wraps it in a document with a 24 by 24 view box, pixmap() rasterises
 * that for one size and density, and icon() gathers four such pixmaps for the normal and disabled
 * states. Nothing is cached here, so each call renders anew. The colour is fixed at rendering: a
 * finished pixmap or icon does not follow a later colour change.
 */
#include "ui/theme/app_icons.h"

#include "ui/tokens/app_colors.h"

#include <QPainter>
#include <QSvgRenderer>

namespace ui {
namespace {

// Returns SVG path data. Capital letters take absolute positions, small ones offsets from the
// current point, and z moves that point back to the start of its subpath. The document sets no
// fill rule, so SVG's nonzero rule applies: a hole must run in the opposite direction to the
// outline around it, or it is filled in.
const char* pathOf(AppIcon icon) {
    // Without a default branch, a compiler that checks enum switches can report an icon that was
    // added without a path.
    switch (icon) {
        case AppIcon::navigation: return "M12 2L4.5 20.29l.71.71L12 18l6.79 3 .71-.71z";
        case AppIcon::shieldCheck:
            // The pieces are joined with nothing between them, so a blank at the end of one
            // counts. Without the blank after "-2.55", the "7.7" that follows would run on and be
            // read as -2.557 and .7.
            return "M12 2L4 5v6.09c0 5.05 3.41 9.76 8 10.91 4.59-1.15 8-5.86 8-10.91V5l-8-3zm6 9.09c0 4-2.55 "
                   "7.7-6 8.83-3.45-1.13-6-4.82-6-8.83V6.39l6-2.25 6 2.25v4.7zm-8.18 1.09l-1.41 1.41L11 16.17l5.66-"
                   "5.66-1.41-1.41L11 13.34z";
        case AppIcon::openInNew:
            return "M19 19H5V5h7V3H5c-1.11 0-2 .9-2 2v14c0 1.1.89 2 2 2h14c1.1 0 2-.9 2-2v-7h-2v7zM14 "
                   "3v2h3.59l-9.83 9.83 1.41 1.41L19 6.41V10h2V3h-7z";
        case AppIcon::info:
            // The outer circle runs from the top (12,2) to the left and the inner one from the
            // bottom (12,20) to the left. They turn opposite ways and cancel out, which leaves a
            // ring. The dot and the stem turn like the inner circle, so the count inside them is
            // nonzero again and they are filled.
            return "M11 7h2v2h-2zm0 4h2v6h-2zm1-9C6.48 2 2 6.48 2 12s4.48 10 10 10 10-4.48 10-10S17.52 2 12 "
                   "2zm0 18c-4.41 0-8-3.59-8-8s3.59-8 8-8 8 3.59 8 8-3.59 8-8 8z";
        case AppIcon::search:
            return "M15.5 14h-.79l-.28-.27C15.41 12.59 16 11.11 16 9.5 16 5.91 13.09 3 9.5 3S3 5.91 3 9.5 5.91 16 "
                   "9.5 16c1.61 0 3.09-.59 4.23-1.57l.27.28v.79l5 4.99L20.49 19l-4.99-5zm-6 0C7.01 14 5 11.99 5 "
                   "9.5S7.01 5 9.5 5 14 7.01 14 9.5 11.99 14 9.5 14z";
        case AppIcon::copy:
            return "M16 1H4c-1.1 0-2 .9-2 2v14h2V3h12V1zm3 4H8c-1.1 0-2 .9-2 2v14c0 1.1.9 2 2 2h11c1.1 0 2-.9 "
                   "2-2V7c0-1.1-.9-2-2-2zm0 16H8V7h11v14z";
        case AppIcon::turnRight:
            return "M17.17 8l-1.59-1.59L17 5l4 4-4 4-1.41-1.41L17.17 10H9c-.55 0-1 .45-1 1v9H6v-9c0-1.65 1.35-3 "
                   "3-3h8.17z";
        case AppIcon::route:
            return "M19 15.18V7c0-2.21-1.79-4-4-4s-4 1.79-4 4v10c0 1.1-.9 2-2 2s-2-.9-2-2V8.82C8.16 8.4 9 7.3 9 "
                   "6c0-1.66-1.34-3-3-3S3 4.34 3 6c0 1.3.84 2.4 2 2.82V17c0 2.21 1.79 4 4 4s4-1.79 4-4V7c0-1.1.9-2 "
                   "2-2s2 .9 2 2v8.18c-1.16.41-2 1.51-2 2.82 0 1.66 1.34 3 3 3s3-1.34 3-3c0-1.3-.84-2.4-2-2.82zM6 "
                   "7c-.55 0-1-.45-1-1s.45-1 1-1 1 .45 1 1-.45 1-1 1zm12 12c-.55 0-1-.45-1-1s.45-1 1-1 1 .45 1 1-.45 "
                   "1-1 1z";
        case AppIcon::key:
            return "M12.65 10C11.83 7.67 9.61 6 7 6c-3.31 0-6 2.69-6 6s2.69 6 6 6c2.61 0 4.83-1.67 5.65-4H17v4h4v-"
                   "4h2v-4H12.65zM7 14c-1.1 0-2-.9-2-2s.9-2 2-2 2 .9 2 2-.9 2-2 2z";
        case AppIcon::play: return "M8 5v14l11-7z";
        // The z puts the pen back at (6,19), so m8-14 starts the second bar at (14,5). One bar
        // spans x 6 to 10, the other 14 to 18.
        case AppIcon::pause: return "M6 19h4V5H6v14zm8-14v14h4V5h-4z";
        case AppIcon::stop: return "M6 6h12v12H6z";
        case AppIcon::add: return "M19 13h-6v6h-2v-6H5v-2h6V5h2v6h6v2z";
        case AppIcon::close:
            return "M19 6.41L17.59 5 12 10.59 6.41 5 5 6.41 10.59 12 5 17.59 6.41 19 12 13.41 17.59 19 19 17.59 13.41 12z";
        // The bar starts with an absolute M, so moving the arrow leaves it in place.
        case AppIcon::download: return "M19 9h-4V3H9v6H5l7 7 7-7zM5 18v2h14v-2H5z";
        // The bar covers the same area as in the download icon, but is reached by a relative move
        // from (9,16) to (5,18), so changing the arrow's start shifts the bar too.
        case AppIcon::upload: return "M9 16h6v-6h4l-7-7-7 7h4zm-4 2h14v2H5z";
        case AppIcon::edit:
            return "M3 17.25V21h3.75L17.81 9.94l-3.75-3.75L3 17.25zM20.71 7.04c.39-.39.39-1.02 0-1.41l-2.34-2.34c-.39-"
                   ".39-1.02-.39-1.41 0l-1.83 1.83 3.75 3.75 1.83-1.83z";
        case AppIcon::draw:
            return "M18.85 10.39l1.06-1.06c.78-.78.78-2.05 0-2.83L18.5 5.09c-.78-.78-2.05-.78-2.83 0l-1.06 1.06 4.24 "
                   "4.24zm-5.66-2.83L4 16.76V21h4.24l9.19-9.19-4.24-4.25zM19 17.5c0 2.19-2.54 3.5-5 3.5-.55 0-1-.45-1-1s"
                   ".45-1 1-1c1.54 0 3-.73 3-1.5 0-.47-.48-.87-1.23-1.2l1.48-1.48c1.07.63 1.75 1.47 1.75 2.68zM4.58 "
                   "13.35C3.61 12.79 3 12.06 3 11c0-1.8 1.89-2.63 3.56-3.36C7.59 7.18 9 6.56 9 6c0-.41-.78-1-2-1-1.26 0-"
                   "1.8.61-1.83.64-.35.41-.98.46-1.4.12-.41-.34-.49-.95-.15-1.38C3.73 4.24 4.76 3 7 3s4 1.32 4 3c0 "
                   "1.87-1.93 2.72-3.64 3.47C6.42 9.88 5 10.5 5 11c0 .31.43.6 1.07.86l-1.49 1.49z";
        case AppIcon::directions:
            return "M21.71 11.29l-9-9c-.39-.39-1.02-.39-1.41 0l-9 9c-.39.39-.39 1.02 0 1.41l9 9c.39.39 1.02.39 1.41 0l9-"
                   "9c.39-.38.39-1.01 0-1.41zM14 14.5V12h-4v3H8v-4c0-.55.45-1 1-1h5V7.5l3.5 3.5-3.5 3.5z";
        case AppIcon::backup:
            return "M19.35 10.04C18.67 6.59 15.64 4 12 4 9.11 4 6.6 5.64 5.35 8.04 2.34 8.36 0 10.91 0 14c0 3.31 2.69 6 "
                   "6 6h13c2.76 0 5-2.24 5-5 0-2.64-2.05-4.78-4.65-4.96zM14 13v4h-4v-4H7l5-5 5 5h-3z";
        case AppIcon::restore:
            return "M14 12c0-1.1-.9-2-2-2s-2 .9-2 2 .9 2 2 2 2-.9 2-2zm-2-9c-4.97 0-9 4.03-9 9H0l4 4 4-4H5c0-3.87 3.13-7 "
                   "7-7s7 3.13 7 7-3.13 7-7 7c-1.51 0-2.91-.49-4.06-1.3l-1.42 1.44C8.04 20.3 9.94 21 12 21c4.97 0 9-"
                   "4.03 9-9s-4.03-9-9-9z";
        case AppIcon::refresh:
            return "M17.65 6.35C16.2 4.9 14.21 4 12 4c-4.42 0-7.99 3.58-7.99 8s3.57 8 7.99 8c3.73 0 6.84-2.55 "
                   "7.73-6h-2.08c-.82 2.33-3.04 4-5.65 4-3.31 0-6-2.69-6-6s2.69-6 6-6c1.66 0 3.14.69 4.22 1.78L13 "
                   "11h7V4l-2.35 2.35z";
        case AppIcon::check: return "M9 16.17L4.83 12l-1.42 1.41L9 19 21 7l-1.41-1.41z";
        // The dot takes two half arcs, from (12,17) to (12,21) and back, since SVG draws nothing
        // for an arc that ends where it starts.
        case AppIcon::exclamation: return "M10.5 3h3v12h-3zM12 17a2 2 0 1 1 0 4 2 2 0 0 1 0-4z";
        case AppIcon::ellipsis:
            // Three dots of radius 2 at x 6, 18 and 12, in that order; each m counts from the
            // start of the dot before it.
            return "M6 10c-1.1 0-2 .9-2 2s.9 2 2 2 2-.9 2-2-.9-2-2-2zm12 0c-1.1 0-2 .9-2 2s.9 2 2 2 2-.9 2-2-.9-2-2-"
                   "2zm-6 0c-1.1 0-2 .9-2 2s.9 2 2 2 2-.9 2-2-.9-2-2-2z";
        case AppIcon::iphone:
            return "M15.5 1h-8C6.12 1 5 2.12 5 3.5v17C5 21.88 6.12 23 7.5 23h8c1.38 0 2.5-1.12 2.5-2.5v-17C18 2.12 "
                   "16.88 1 15.5 1zm-4 21c-.83 0-1.5-.67-1.5-1.5s.67-1.5 1.5-1.5 1.5.67 1.5 1.5-.67 1.5-1.5 1.5zm4.5-"
                   "4H7V4h9v14z";
        case AppIcon::android:
            return "M16 1H8C6.34 1 5 2.34 5 4v16c0 1.66 1.34 3 3 3h8c1.66 0 3-1.34 3-3V4c0-1.66-1.34-3-3-3zm-2 "
                   "20h-4v-1h4v1zm3.25-3H6.75V4h10.5v14z";
        case AppIcon::myLocation:
            return "M12 8c-2.21 0-4 1.79-4 4s1.79 4 4 4 4-1.79 4-4-1.79-4-4-4zm8.94 3c-.46-4.17-3.77-7.48-7.94-"
                   "7.94V1h-2v2.06C6.83 3.52 3.52 6.83 3.06 11H1v2h2.06c.46 4.17 3.77 7.48 7.94 7.94V23h2v-2.06c4.17-"
                   ".46 7.48-3.77 7.94-7.94H23v-2h-2.06zM12 19c-3.87 0-7-3.13-7-7s3.13-7 7-7 7 3.13 7 7-3.13 7-7 7z";
        case AppIcon::star:
            return "M12 17.27L18.18 21l-1.64-7.03L22 9.24l-7.19-.61L12 2 9.19 8.63 2 9.24l5.46 4.73L5.82 21z";
        case AppIcon::starOutline:
            return "M22 9.24l-7.19-.62L12 2 9.19 8.63 2 9.24l5.46 4.73L5.82 21 12 17.27 18.18 21l-1.63-7.03L22 "
                   "9.24zM12 15.4l-3.76 2.27 1-4.28-3.32-2.88 4.38-.38L12 6.1l1.71 4.04 4.38.38-3.32 2.88 1 "
                   "4.28L12 15.4z";
        case AppIcon::deleteOutline:
            return "M6 19c0 1.1.9 2 2 2h8c1.1 0 2-.9 2-2V7H6v12zM8 9h8v10H8V9zm7.5-5l-1-1h-5l-1 1H5v2h14V4z";
        case AppIcon::redo:
            return "M18.4 10.6C16.55 8.99 14.15 8 11.5 8c-4.65 0-8.58 3.03-9.96 7.22L3.9 16c1.05-3.19 4.05-5.5 7.6-5.5 "
                   "1.95 0 3.73.72 5.12 1.88L13 16h9V7l-3.6 3.6z";
        case AppIcon::editOutline:
            return "M3 17.25V21h3.75L17.81 9.94l-3.75-3.75L3 17.25zM5.92 19H5v-.92l9.06-9.06.92.92L5.92 19zM20.71 "
                   "5.63l-2.34-2.34c-.2-.2-.45-.29-.71-.29s-.51.1-.7.29l-1.83 1.83 3.75 3.75 1.83-1.83c.39-.39.39-1.02 "
                   "0-1.41z";
        case AppIcon::place:
            return "M12 2C8.13 2 5 5.13 5 9c0 5.25 7 13 7 13s7-7.75 7-13c0-3.87-3.13-7-7-7zm0 9.5c-1.38 0-2.5-1.12-"
                   "2.5-2.5s1.12-2.5 2.5-2.5 2.5 1.12 2.5 2.5-1.12 2.5-2.5 2.5z";
        case AppIcon::visibility:
            return "M12 4.5C7 4.5 2.73 7.61 1 12c1.73 4.39 6 7.5 11 7.5s9.27-3.11 11-7.5c-1.73-4.39-6-7.5-11-7.5zM12 "
                   "17c-2.76 0-5-2.24-5-5s2.24-5 5-5 5 2.24 5 5-2.24 5-5 5zm0-8c-1.66 0-3 1.34-3 3s1.34 3 3 3 3-1.34 3-"
                   "3-1.34-3-3-3z";
        case AppIcon::visibilityOff:
            return "M12 7c2.76 0 5 2.24 5 5 0 .65-.13 1.26-.36 1.83l2.92 2.92c1.51-1.26 2.7-2.89 3.43-4.75-1.73-4.39-6-"
                   "7.5-11-7.5-1.4 0-2.74.25-3.98.7l2.16 2.16C10.74 7.13 11.35 7 12 7zM2 4.27l2.28 2.28.46.46C3.08 8.3 "
                   "1.78 10.02 1 12c1.73 4.39 6 7.5 11 7.5 1.55 0 3.03-.3 4.38-.84l.42.42L19.73 22 21 20.73 3.27 3 2 "
                   "4.27zM7.53 9.8l1.55 1.55c-.05.21-.08.43-.08.65 0 1.66 1.34 3 3 3 .22 0 .44-.03.65-.08l1.55 1.55c-"
                   ".67.33-1.41.53-2.2.53-2.76 0-5-2.24-5-5 0-.79.2-1.53.53-2.2zm4.31-.78l3.15 3.15.02-.16c0-1.66-1.34-"
                   "3-3-3l-.17.01z";
        case AppIcon::routeFork:
            return "M9.78 11.16l-1.42 1.42c-.68-.69-1.34-1.58-1.79-2.94l1.94-.49c.32.89.77 1.5 1.27 2.01zM11 6L7 2 3 "
                   "6h3.02c.02.81.08 1.54.19 2.17l1.94-.49C8.08 7.2 8.03 6.63 8.02 6H11zm10 0l-4-4-4 4h2.99c-.1 "
                   "3.68-1.28 4.75-2.54 5.88-.5.44-1.01.92-1.45 1.55-.34-.49-.73-.88-1.13-1.24L9.46 13.6c.93.85 1.54 "
                   "1.54 1.54 3.4v5h2v-5c0-2.02.71-2.66 1.79-3.63 1.38-1.24 3.08-2.78 3.2-7.37H21z";
        case AppIcon::flag: return "M14.4 6L14 4H5v17h2v-7h5.6l.4 2h7V6z";
        case AppIcon::undo:
            return "M12.5 8c-2.65 0-5.05.99-6.9 2.6L2 7v9h9l-3.62-3.62c1.39-1.16 3.16-1.88 5.12-1.88 3.54 0 6.55 "
                   "2.31 7.6 5.5l2.37-.78C21.08 11.03 17.15 8 12.5 8z";
        case AppIcon::tripOrigin:
            // A ring between radii 10 and 6. From (2,12), m10 6 leads to (12,18), where the inner
            // circle starts; it runs against the outer one, which keeps the middle open.
            return "M2 12C2 6.48 6.48 2 12 2s10 4.48 10 10-4.48 10-10 10S2 17.52 2 12zm10 6c3.31 0 6-2.69 6-6s-2.69-6-6-6-6 "
                   "2.69-6 6 2.69 6 6 6z";
        case AppIcon::hail:
            return "M9.5 1a2.5 2.5 0 1 1 0 5 2.5 2.5 0 0 1 0-5zM6 7.5h6.5l4.3-5.6 1.7 1.3-5 6.6V22H11v-7H9.5v7H7v-9l-2 3.4-1.7-1z";
        case AppIcon::pickTarget:
            // Five circles around (12,12) with radii 10, 8, 6, 4 and 2, each running against the
            // one before. The winding count alternates between one turn and none, leaving two
            // rings and a centre dot.
            return "M12 2C6.48 2 2 6.48 2 12s4.48 10 10 10 10-4.48 10-10S17.52 2 12 2zm0 18c-4.41 0-8-3.59-8-8s3.59-8 8-8 "
                   "8 3.59 8 8-3.59 8-8 8zm0-14c-3.31 0-6 2.69-6 6s2.69 6 6 6 6-2.69 6-6-2.69-6-6-6zm0 10c-2.21 0-4-1.79-4-4s"
                   "1.79-4 4-4 4 1.79 4 4-1.79 4-4 4zm0-6c-1.1 0-2 .9-2 2s.9 2 2 2 2-.9 2-2-.9-2-2-2z";
        case AppIcon::errorOutline:
            return "M11 15h2v2h-2zm0-8h2v6h-2zm.99-5C6.47 2 2 6.48 2 12s4.47 10 9.99 10C17.52 22 22 17.52 22 12S17.52 2 "
                   "11.99 2zM12 20c-4.42 0-8-3.58-8-8s3.58-8 8-8 8 3.58 8 8-3.58 8-8 8z";
        case AppIcon::expandMore: return "M16.59 8.59L12 13.17 7.41 8.59 6 10l6 6 6-6z";
    }
    // Reached only by a value outside the cases above. The path is then empty and the pixmap comes
    // out fully transparent.
    return "";
}

}  // namespace

// The colour is split in two because HexRgb leaves out the alpha: QColor(255, 0, 0, 128) gives
// fill "#ff0000" and fill-opacity "0.501961". QByteArray::number writes a decimal point in every
// locale, as SVG needs.
QByteArray AppIcons::svg(AppIcon icon, const QColor& color) {
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><path fill=\"") +
           color.name(QColor::HexRgb).toLatin1() + "\" fill-opacity=\"" + QByteArray::number(color.alphaF()) +
           "\" d=\"" + pathOf(icon) + "\"/></svg>";
}

QPixmap AppIcons::pixmap(AppIcon icon, int size, const QColor& color, qreal devicePixelRatio) {
    // Counts in device pixels: size 16 at ratio 1.5 gives 24, and size 15 gives 22.5, rounded to
    // 23. The lower bound of 1 keeps a zero or negative size from making a null pixmap, which
    // cannot be painted on.
    const int side = std::max(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(side, side);
    // A new pixmap starts with undefined content, and the icon covers only part of it.
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(svg(icon, color));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scales the view box to the whole square, so one path unit is side / 24 pixels, or 2 pixels
    // at side 48.
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    // Must follow the painting. With a ratio of 2 set earlier, the painter would count in logical
    // units, and a 32-unit square on a 32-pixel pixmap would need 64 pixels, so just its top left
    // quarter would show.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

// Holds each state at two densities for QIcon to choose from: size 16 gives pixmaps of 16 and 32
// pixels, both 16 logical pixels wide.
QIcon AppIcons::icon(AppIcon icon, int size, const QColor& color) {
    QIcon result;
    result.addPixmap(pixmap(icon, size, color, 1.0));
    result.addPixmap(pixmap(icon, size, color, 2.0));
    // Disabled in the colour of a disabled button's text: Qt's own greying of a white icon vanishes
    // on the grey of a disabled filled button.
    const QColor disabled = AppColors::color(AppColors::muted);
    result.addPixmap(pixmap(icon, size, disabled, 1.0), QIcon::Disabled);
    result.addPixmap(pixmap(icon, size, disabled, 2.0), QIcon::Disabled);
    return result;
}

}  // namespace ui
