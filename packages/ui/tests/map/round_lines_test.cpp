#include "ui/map/vector/round_lines.h"

#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace {

QImage roundLinesGround(qreal dpr) {
    QImage image(int(160 * dpr), int(160 * dpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(QColor(0xf2, 0xef, 0xe9));
    return image;
}

// Wandering lines as roads run: mostly gentle bends, now and then a sharp one, short and long
// segments, a point repeated.
std::vector<std::vector<QPointF>> wanderingRoads(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::vector<QPointF>> lines;
    for (int k = 0; k < 24; ++k) {
        std::vector<QPointF> line;
        QPointF at(unit(random) * 160, unit(random) * 160);
        double heading = unit(random) * 6.283;
        for (int i = 0; i < 10; ++i) {
            line.push_back(at);
            if (i == 4) line.push_back(at);
            heading += (unit(random) - 0.5) * (unit(random) < 0.2 ? 3.0 : 0.4);
            at += QPointF(std::cos(heading), std::sin(heading)) * (1 + unit(random) * 20);
        }
        lines.push_back(line);
    }
    return lines;
}

struct LineDifference {
    double mean = 0;      // levels off per pixel, the most different channel
    double signed_ = 0;   // on average, how much more the second covers (the line is darker than the ground)
    double offShare = 0;  // pixels more than 48 levels off
};

LineDifference lineDifference(const QImage& a, const QImage& b) {
    LineDifference d;
    int off = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int most =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            d.mean += most;
            d.signed_ += qGreen(p) - qGreen(q);
            if (most > 48) ++off;
        }
    }
    const double pixels = double(a.width()) * a.height();
    d.mean /= pixels;
    d.signed_ /= pixels;
    d.offShare = off / pixels;
    return d;
}

}  // namespace

// Lines drawn as their shapes against the same lines each stroked whole by Qt, for round, flat and
// square ends, rings, thin and wide pens at one and two device pixels a point: only antialiasing
// may differ, and no line comes out bolder or thinner.
TEST(RoundLines, DrawWhatQtsStrokesDraw) {
    struct Case {
        double width;
        Qt::PenCapStyle cap;
        bool rings;
        qreal dpr;
    };
    const Case cases[] = {
        {1.5, Qt::RoundCap, false, 1}, {2.5, Qt::RoundCap, false, 1}, {2.5, Qt::RoundCap, false, 2},
        {6, Qt::RoundCap, false, 1},   {6, Qt::RoundCap, false, 2},   {2.5, Qt::FlatCap, false, 2},
        {6, Qt::FlatCap, false, 1},    {6, Qt::SquareCap, false, 2},  {3, Qt::RoundCap, true, 2},
        {1, Qt::RoundCap, true, 2},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " cap " + std::to_string(int(c.cap)) + " rings " +
                     std::to_string(c.rings) + " at " + std::to_string(c.dpr) + "x");
        auto lines = wanderingRoads(seed++);
        if (c.rings) {
            for (auto& line : lines) line.push_back(line.front());
        }
        const QPen pen(QColor(0xe8, 0x92, 0xa2), c.width, Qt::SolidLine, c.cap, Qt::RoundJoin);
        ASSERT_TRUE(ui::vt::RoundLines::suits(pen, c.dpr));
        // Tile units at half size, as a tile's are mapped to its pixels.
        QTransform t;
        t.translate(-8, -8);
        t.scale(1.1, 1.1);
        QImage qt = roundLinesGround(c.dpr), shapes = roundLinesGround(c.dpr);
        {
            QPainter p(&qt);
            p.setRenderHint(QPainter::Antialiasing);
            for (const auto& line : lines) {
                QPainterPath path;
                path.moveTo(t.map(line[0]));
                for (size_t i = 1; i < line.size(); ++i) path.lineTo(t.map(line[i]));
                p.strokePath(path, pen);
            }
        }
        {
            QPainter p(&shapes);
            p.setRenderHint(QPainter::Antialiasing);
            ui::vt::RoundLines round;
            for (const auto& line : lines) round.add(p, shapes, pen, {line}, t, c.rings, QRectF(-10, -10, 180, 180));
            round.flush(p, shapes);
        }
        const LineDifference d = lineDifference(qt, shapes);
        EXPECT_LT(d.mean, 0.4);
        EXPECT_LT(std::abs(d.signed_), 0.15) << "bolder (positive) or thinner than Qt's stroke";
        EXPECT_LT(d.offShare, 0.001);
        if (qEnvironmentVariableIsSet("VEPRA_MAP_PNG")) {
            const QString name =
                QStringLiteral("/round %1 %2 %3 %4x").arg(c.width).arg(int(c.cap)).arg(c.rings).arg(c.dpr);
            qt.save(qEnvironmentVariable("VEPRA_MAP_PNG") + name + " qt.png");
            shapes.save(qEnvironmentVariable("VEPRA_MAP_PNG") + name + " shapes.png");
        }
    }
}

// Lines out of reach draw nothing; pens the shapes would change are left to Qt.
TEST(RoundLines, LeavesOutWhatIsOutOfReachAndPensItWouldChange) {
    QImage image = roundLinesGround(1);
    const QImage before = image;
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        ui::vt::RoundLines round;
        const QPen pen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        round.add(p, image, pen, {{QPointF(200, 10), QPointF(300, 40), QPointF(250, 90)}}, QTransform(), false,
                  QRectF(0, 0, 160, 160));
        round.flush(p, image);
    }
    EXPECT_EQ(image, before);

    const QPen round(Qt::black, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    EXPECT_TRUE(ui::vt::RoundLines::suits(round, 1));
    QPen dashed = round;
    dashed.setDashPattern({2, 2});
    QPen seeThrough = round;
    seeThrough.setColor(QColor(0, 0, 0, 128));
    QPen mitred = round;
    mitred.setJoinStyle(Qt::MiterJoin);
    QPen hairline = round;
    hairline.setWidthF(0.5);  // one device pixel at 2x: Qt's cosmetic stroker draws it
    for (const QPen& pen : {dashed, seeThrough, mitred, hairline}) EXPECT_FALSE(ui::vt::RoundLines::suits(pen, 2));
    EXPECT_TRUE(ui::vt::RoundLines::suits(hairline, 3));
}
