/*
 * Turns a layer's text values into a font and colours, then measures and paints labels with them.
 * labelLook() comes first, and its result must go unchanged to both the measuring step
 * (textBlock() or glyphsOf()) and the painting step (drawTextBlock() or drawGlyphs()), or the
 * stored widths no longer match the letters. Both painters gather their text into one path and
 * share fillWithHalo(). Sizes are logical pixels; blankImage() applies the pixel ratio.
 */
#include "ui/map/vector/label_drawing.h"

#include "ui/map/vector/style_eval.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <cmath>

namespace ui::vt {

LabelLook labelLook(const ThemeLayer& layer, const EvalContext& c) {
    LabelLook look;
    look.size = std::clamp(draw::number(layer.textSize, c, 16), 1.0, 200.0);
    look.font.setFamilies({QStringLiteral("Inter"), QStringLiteral("Vazirmatn")});
    // setPixelSize() takes whole pixels above zero: a size of 15.5 gives a 16 px font, while
    // look.size stays 15.5 for values given in ems.
    look.font.setPixelSize(std::max(1, int(std::lround(look.size))));
    look.font.setWeight(layer.textBold ? QFont::Bold : QFont::Medium);
    look.font.setItalic(layer.textItalic);
    const double spacing = draw::number(layer.textLetterSpacing, c, 0);
    // Spacing is in ems: 0.1 at size 16 adds 1.6 px.
    if (spacing != 0) look.font.setLetterSpacing(QFont::AbsoluteSpacing, spacing * look.size);
    look.lineHeight = QFontMetricsF(look.font).height();
    look.fill = draw::color(layer.color, c, Qt::black, draw::number(layer.opacity, c, 1));
    look.halo = draw::color(layer.textHaloColor, c, Qt::transparent);
    look.haloWidth = std::clamp(draw::number(layer.textHaloWidth, c, 0), 0.0, 10.0);
    // A halo that cannot be seen gets no width, which spares the stroke in fillWithHalo().
    if (look.halo.alpha() == 0) look.haloWidth = 0;
    return look;
}

TextBlock textBlock(const QString& text, const LabelLook& look, double maxWidth) {
    const QFontMetricsF metrics(look.font);
    TextBlock block;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString next = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            // A word joins the line while the result fits. The isEmpty() test lets a single word
            // wider than maxWidth stand whole on its own line.
            if (!line.isEmpty() && metrics.horizontalAdvance(next) > maxWidth) {
                block.lines.append(line);
                line = word;
            } else {
                line = next;
            }
        }
        // A paragraph without words adds no line, so empty lines vanish and a blank text gives a
        // block of no height.
        if (!line.isEmpty()) block.lines.append(line);
    }
    double width = 0;
    for (const QString& line : block.lines) {
        block.widths.push_back(metrics.horizontalAdvance(line));
        width = std::max(width, block.widths.back());
    }
    block.size = QSizeF(width, look.lineHeight * block.lines.size());
    return block;
}

namespace {

// Most path elements a halo is stroked with at once: Qt rasterizes a stroke's whole outline once
// per band, so a label's letters cost far less stroked a few at a time.
constexpr int kHaloPieceElements = 64;

void fillWithHalo(QPainter& p, const QPainterPath& path, const LabelLook& look) {
    if (look.haloWidth > 0) {
        // A stroke straddles the outline, so twice the halo's width leaves haloWidth outside the
        // letter; the fill drawn last covers the inner half.
        const QPen pen(look.halo, look.haloWidth * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        // Whole outlines at a time: a halo of all of them is the union of theirs.
        QPainterPath piece;
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            if (e.isMoveTo()) {
                // Pieces are cut just where a new outline starts, so no outline is split and a
                // piece may exceed the limit.
                if (piece.elementCount() >= kHaloPieceElements) {
                    p.strokePath(piece, pen);
                    piece.clear();
                }
                piece.moveTo(e);
            } else if (e.isLineTo()) {
                piece.lineTo(e);
            } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
                // Qt stores a cubic curve as three elements, so the two after this one are taken
                // here and skipped.
                piece.cubicTo(e, path.elementAt(i + 1), path.elementAt(i + 2));
                i += 2;
            }
        }
        if (!piece.isEmpty()) p.strokePath(piece, pen);
    }
    p.fillPath(path, look.fill);
}

}  // namespace

void drawTextBlock(QPainter& p, const TextBlock& block, QPointF topLeft, const LabelLook& look) {
    const QFontMetricsF metrics(look.font);
    QPainterPath path;
    for (int i = 0; i < block.lines.size(); ++i) {
        const double x = topLeft.x() + (block.size.width() - block.widths[size_t(i)]) / 2;
        // addText() wants the baseline, hence the ascent added to the line's top.
        path.addText(QPointF(x, topLeft.y() + i * look.lineHeight + metrics.ascent()), look.font, block.lines[i]);
    }
    fillWithHalo(p, path, look);
}

std::vector<Glyph> glyphsOf(const QString& text, const LabelLook& look) {
    // Each letter's advance is shaped once per font on each thread: a tile's names share most of
    // their letters, and shaping one costs far more than looking it up.
    thread_local QHash<QString, QHash<QString, double>> advancesByFont;
    thread_local int cached = 0;
    // Emptied before `advances` is taken, as clearing later would leave that reference dangling.
    // The count spans all fonts and is tested once per call, so one text may run past the limit.
    if (cached > 8192) {
        advancesByFont.clear();
        cached = 0;
    }
    QHash<QString, double>& advances = advancesByFont[look.font.key()];
    const QFontMetricsF metrics(look.font);
    const QString line = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::vector<Glyph> out;
    // Split by grapheme, so a letter and its combining marks stay one glyph.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    qsizetype from = 0;
    while (graphemes.toNextBoundary() != -1) {
        const qsizetype to = graphemes.position();
        const QString piece = line.mid(from, to - from);
        auto it = advances.constFind(piece);
        if (it == advances.constEnd()) {
            it = advances.insert(piece, metrics.horizontalAdvance(piece));
            ++cached;
        }
        out.push_back({piece, *it});
        from = to;
    }
    return out;
}

void drawGlyphs(QPainter& p, const std::vector<PlacedGlyph>& glyphs, const LabelLook& look) {
    const QFontMetricsF metrics(look.font);
    // Centres the letter's height on the line: ascent 15 and descent 4 put the baseline 5.5 px
    // below it, with 9.5 px on either side.
    const double baseline = (metrics.ascent() - metrics.descent()) / 2;
    QPainterPath all;
    for (const auto& g : glyphs) {
        QPainterPath one;
        one.addText(QPointF(-g.glyph.advance / 2, baseline), look.font, g.glyph.text);
        // Qt applies the last call first: the letter turns about its own middle, then moves to its
        // place.
        QTransform t;
        t.translate(g.centre.x(), g.centre.y());
        t.rotate(g.angle);
        all.addPath(t.map(one));
    }
    fillWithHalo(p, all, look);
}

QImage blankImage(QSizeF size, qreal dpr) {
    // Rounded up so no edge is cut: 10.2 px at ratio 2 needs 21 pixels. At least 1, since a QImage
    // without area is null and cannot be painted on.
    QImage image(std::max(1, int(std::ceil(size.width() * dpr))), std::max(1, int(std::ceil(size.height() * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace ui::vt
