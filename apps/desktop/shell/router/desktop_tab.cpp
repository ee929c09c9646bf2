/*
 * Gives each tab its path, sidebar icon and label through switches over DesktopTab, with the
 * reverse path lookup built on the same path switch. An icon starts as outline text, is wrapped in
 * a small SVG document and is painted onto a transparent pixmap, once per pixel ratio. A new tab
 * needs a case in all three switches and an entry in kDesktopTabs: without the entry, tabForPath
 * never finds it.
 */
#include "shell/router/desktop_tab.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace vepra {
namespace {

// Material icon outlines on a 24 by 24 grid.
const char* iconPath(DesktopTab tab) {
    // No default case, so a compiler with switch warnings on can point out a tab that has no
    // outline.
    switch (tab) {
        case DesktopTab::routes:
            return "M19 15.18V7c0-2.21-1.79-4-4-4s-4 1.79-4 4v10c0 1.1-.9 2-2 2s-2-.9-2-2V8.82C8.16 8.4 9 7.3 9 6c0-1.66-"
                   "1.34-3-3-3S3 4.34 3 6c0 1.3.84 2.4 2 2.82V17c0 2.21 1.79 4 4 4s4-1.79 4-4V7c0-1.1.9-2 2-2s2 .9 2 "
                   "2v8.18c-1.16.41-2 1.51-2 2.82 0 1.66 1.34 3 3 3s3-1.34 3-3c0-1.3-.84-2.4-2-2.82zM6 7c-.55 0-1-.45-"
                   "1-1s.45-1 1-1 1 .45 1 1-.45 1-1 1zm12 12c-.55 0-1-.45-1-1s.45-1 1-1 1 .45 1 1-.45 1-1 1z";
        case DesktopTab::places:
            return "M12 2C8.13 2 5 5.13 5 9c0 5.25 7 13 7 13s7-7.75 7-13c0-3.87-3.13-7-7-7zM7 9c0-2.76 2.24-5 5-5s5 "
                   "2.24 5 5c0 2.88-2.88 7.19-5 9.88C9.92 16.21 7 11.85 7 9zm5-2.5c-1.38 0-2.5 1.12-2.5 2.5s1.12 2.5 "
                   "2.5 2.5 2.5-1.12 2.5-2.5-1.12-2.5-2.5-2.5z";
        case DesktopTab::devices:
            return "M16 1H8C6.34 1 5 2.34 5 4v16c0 1.66 1.34 3 3 3h8c1.66 0 3-1.34 3-3V4c0-1.66-1.34-3-3-3zm1 17H7V4h10v14zm"
                   "-3 3h-4v-1h4v1z";
        case DesktopTab::automation:
            return "M9.4 16.6L4.8 12l4.6-4.6L8 6l-6 6 6 6 1.4-1.4zm5.2 0l4.6-4.6-4.6-4.6L16 6l6 6-6 6-1.4-1.4z";
        case DesktopTab::settings:
            return "M19.43 12.98c.04-.32.07-.64.07-.98 0-.34-.03-.66-.07-.98l2.11-1.65c.19-.15.24-.42.12-.64l-2-3.46c-"
                   ".09-.16-.26-.25-.44-.25-.06 0-.12.01-.17.03l-2.49 1c-.52-.4-1.08-.73-1.69-.98l-.38-2.65C14.46 2.18 "
                   "14.25 2 14 2h-4c-.25 0-.46.18-.49.42l-.38 2.65c-.61.25-1.17.59-1.69.98l-2.49-1c-.06-.02-.12-.03-.18-"
                   ".03-.17 0-.34.09-.43.25l-2 3.46c-.13.22-.07.49.12.64l2.11 1.65c-.04.32-.07.65-.07.98 0 .33.03.66.07"
                   ".98l-2.11 1.65c-.19.15-.24.42-.12.64l2 3.46c.09.16.26.25.44.25.06 0 .12-.01.17-.03l2.49-1c.52.4 1.08"
                   ".73 1.69.98l.38 2.65c.03.24.24.42.49.42h4c.25 0 .46-.18.49-.42l.38-2.65c.61-.25 1.17-.59 1.69-.98l2"
                   ".49 1c.06.02.12.03.18.03.17 0 .34-.09.43-.25l2-3.46c.12-.22.07-.49-.12-.64l-2.11-1.65zm-1.98-1.71c"
                   ".04.31.05.52.05.73 0 .21-.02.43-.05.73l-.14 1.13.89.7 1.08.84-.7 1.21-1.27-.51-1.04-.42-.9.68c-.43"
                   ".32-.84.56-1.25.73l-1.06.43-.16 1.13-.2 1.35h-1.4l-.19-1.35-.16-1.13-1.06-.43c-.43-.18-.83-.41-1.23"
                   "-.71l-.91-.7-1.06.43-1.27.51-.7-1.21 1.08-.84.89-.7-.14-1.13c-.03-.31-.05-.54-.05-.74s.02-.43.05-"
                   ".73l.14-1.13-.89-.7-1.08-.84.7-1.21 1.27.51 1.04.42.9-.68c.43-.32.84-.56 1.25-.73l1.06-.43.16-1.13"
                   ".2-1.35h1.39l.19 1.35.16 1.13 1.06.43c.43.18.83.41 1.23.71l.91.7 1.06-.43 1.27-.51.7 1.21-1.07.85-"
                   ".89.7.14 1.13zM12 8c-2.21 0-4 1.79-4 4s1.79 4 4 4 4-1.79 4-4-1.79-4-4-4zm0 6c-1.1 0-2-.9-2-2s.9-2 "
                   "2-2 2 .9 2 2-.9 2-2 2z";
    }
    // Reached only by a value outside the enumerators: the path is then empty and the pixmap stays
    // transparent.
    return "";
}

// Paints at physical size and then tags the pixmap with its ratio, so it still measures `size` in
// logical pixels: size 20 at ratio 2.0 gives 40 by 40 pixels, laid out as 20 by 20.
QPixmap render(DesktopTab tab, int size, const QColor& color, qreal ratio) {
    // At least 1, since a pixmap with no width or height is null and cannot be painted on.
    const int side = std::max(1, qRound(size * ratio));
    QPixmap pixmap(side, side);
    // A new pixmap's contents are undefined; the outline covers only part of it, so the rest has
    // to be cleared first.
    pixmap.fill(Qt::transparent);
    // HexRgb writes #rrggbb without alpha, so only the colour's red, green and blue reach the
    // icon.
    const QByteArray svg = QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><path fill=\"") +
                           color.name(QColor::HexRgb).toLatin1() + "\" d=\"" + iconPath(tab) + "\"/></svg>";
    QSvgRenderer renderer(svg);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 24-unit view box is stretched over the whole pixmap: at side 48 one grid unit covers two
    // pixels.
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    // Set after painting, because a painter on a tagged pixmap works in logical units: at ratio
    // 2.0 a rectangle of `side` units would be twice as wide as the pixmap.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace

QString tabPath(DesktopTab tab) {
    switch (tab) {
        case DesktopTab::routes: return QStringLiteral("/routes");
        case DesktopTab::places: return QStringLiteral("/places");
        case DesktopTab::devices: return QStringLiteral("/devices");
        case DesktopTab::automation: return QStringLiteral("/automation");
        case DesktopTab::settings: return QStringLiteral("/settings");
    }
    return QString();
}

// The match is exact and case-sensitive: "/places" gives places, while "/Places" and "/places/"
// give none.
std::optional<DesktopTab> tabForPath(const QString& path) {
    for (DesktopTab tab : kDesktopTabs) {
        if (tabPath(tab) == path) return tab;
    }
    return std::nullopt;
}

// Holds the same drawing at ratios 1.0 and 2.0, so Qt has a sharp pixmap for both ordinary and
// high-density screens.
QIcon tabIcon(DesktopTab tab, int size, const QColor& color) {
    QIcon icon;
    icon.addPixmap(render(tab, size, color, 1.0));
    icon.addPixmap(render(tab, size, color, 2.0));
    return icon;
}

namespace AppLabels {

// The English text goes before the Persian one in every call; a new tab's texts must keep that
// order.
QString tabLabel(const AppLocalizations& l10n, DesktopTab tab) {
    switch (tab) {
        case DesktopTab::routes: return pick(l10n, QStringLiteral("Routes"), QStringLiteral("مسیرها"));
        case DesktopTab::places: return pick(l10n, QStringLiteral("Places"), QStringLiteral("مکان‌ها"));
        case DesktopTab::devices: return pick(l10n, QStringLiteral("Devices"), QStringLiteral("دستگاه‌ها"));
        case DesktopTab::automation: return pick(l10n, QStringLiteral("Automation"), QStringLiteral("خودکارسازی"));
        case DesktopTab::settings: return pick(l10n, QStringLiteral("Settings"), QStringLiteral("تنظیمات"));
    }
    return QString();
}

}  // namespace AppLabels
}  // namespace vepra
