#pragma once

#include <QColor>
#include <QWidget>

namespace ui {

// A circle of `diameter` centred in a square box of `box`, with an optional border: the start,
// end, stop, detour and vertex markers are all this dot.
class MapDot : public QWidget {
    Q_OBJECT
public:
    struct Look {
        int box = 24;
        double diameter = 18;
        QColor fill;
        QColor border;
        double borderWidth = 0;
        double shadowOpacity = 0;  // black shadow under the circle, 0 for none
        double shadowBlur = 0;
    };
    MapDot(Look look, const QString& label, QWidget* parent = nullptr);
    const Look& look() const { return look_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Look look_;
};

// 24 px box: 18 px white circle with a 4 px blue border.
class StartMarker : public MapDot {
    Q_OBJECT
public:
    explicit StartMarker(QWidget* parent = nullptr);
};

// 24 px box: 18 px ink circle with a 3 px white border.
class EndMarker : public MapDot {
    Q_OBJECT
public:
    explicit EndMarker(QWidget* parent = nullptr);
};

// 11 px white circle with a 2 px ink border, in a box of `box` (16 on the route map).
class StopMarker : public MapDot {
    Q_OBJECT
public:
    explicit StopMarker(const QString& name, int box = 16, QWidget* parent = nullptr);
};

}  // namespace ui
