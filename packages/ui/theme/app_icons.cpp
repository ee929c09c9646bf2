#include "ui/theme/app_icons.h"

#include <QPainter>
#include <QSvgRenderer>

namespace ui {
namespace {

const char* pathOf(AppIcon icon) {
    switch (icon) {
        case AppIcon::navigation: return "M12 2L4.5 20.29l.71.71L12 18l6.79 3 .71-.71z";
        case AppIcon::shieldCheck:
            return "M12 2L4 5v6.09c0 5.05 3.41 9.76 8 10.91 4.59-1.15 8-5.86 8-10.91V5l-8-3zm6 9.09c0 4-2.55 "
                   "7.7-6 8.83-3.45-1.13-6-4.82-6-8.83V6.39l6-2.25 6 2.25v4.7zm-8.18 1.09l-1.41 1.41L11 16.17l5.66-"
                   "5.66-1.41-1.41L11 13.34z";
        case AppIcon::openInNew:
            return "M19 19H5V5h7V3H5c-1.11 0-2 .9-2 2v14c0 1.1.89 2 2 2h14c1.1 0 2-.9 2-2v-7h-2v7zM14 "
                   "3v2h3.59l-9.83 9.83 1.41 1.41L19 6.41V10h2V3h-7z";
        case AppIcon::info:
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
    }
    return "";
}

}  // namespace

QByteArray AppIcons::svg(AppIcon icon, const QColor& color) {
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><path fill=\"") +
           color.name(QColor::HexRgb).toLatin1() + "\" fill-opacity=\"" + QByteArray::number(color.alphaF()) +
           "\" d=\"" + pathOf(icon) + "\"/></svg>";
}

QPixmap AppIcons::pixmap(AppIcon icon, int size, const QColor& color, qreal devicePixelRatio) {
    const int side = std::max(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(svg(icon, color));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon AppIcons::icon(AppIcon icon, int size, const QColor& color) {
    QIcon result;
    result.addPixmap(pixmap(icon, size, color, 1.0));
    result.addPixmap(pixmap(icon, size, color, 2.0));
    return result;
}

}  // namespace ui
