#pragma once

#include "route_core/library/saved_route.h"
#include "ui/widgets/status_pill.h"
#include "ui/widgets/tap_surface.h"

#include <QWidget>

#include <optional>

class QTimer;

namespace ui {

class ElidedLabel;
class RouteThumbnail;

// The state of a route while it plays, shown on its card as a pill.
struct RouteCardStatus {
    QString text;
    PillTone tone = PillTone::accent;
    bool operator==(const RouteCardStatus&) const = default;
};

// One row of the route library: thumbnail, name, summary line, and the status pill or when the
// route was last played. A tap surface: it emits `tapped`, and `longPressed` for a press held
// (which is then no tap); a disabled card does not react.
class RouteCard : public TapSurface {
    Q_OBJECT
public:
    struct Options {
        std::optional<RouteCardStatus> status;
        bool selected = false;
        // The time the last-played text is measured from; the current time when none.
        std::optional<foundation::DateTime> now;
        bool operator==(const Options&) const = default;
    };

    explicit RouteCard(route_core::SavedRoute route, QWidget* parent = nullptr);
    RouteCard(route_core::SavedRoute route, Options options, QWidget* parent = nullptr);

    const route_core::SavedRoute& route() const { return route_; }
    // 2 px primary when selected or playing, else 1 px line.
    int borderWidth() const;
    QColor borderColor() const;
    // The summary line and the last-played line of a route's card.
    static QString summaryOf(const route_core::SavedRoute& route);
    static QString lastPlayedOf(const route_core::SavedRoute& route, std::optional<foundation::DateTime> now);

    QString nameText() const;
    QString summaryText() const;
    // The last-played line, or empty while a status pill is shown.
    QString lastPlayedText() const;
    StatusPill* statusPill() const { return pill_; }
    RouteThumbnail* thumbnail() const { return thumbnail_; }
    const Options& options() const { return options_; }

    // Shows the hover and press wash without the pointer: a list that paints its rows with
    // cards sets it for the row under the pointer.
    void showInteraction(bool hovered, bool pressed);

signals:
    void longPressed();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    QPainterPath surfaceShape() const override;
    bool hitButton(const QPoint& pos) const override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void build();
    route_core::SavedRoute route_;
    Options options_;
    RouteThumbnail* thumbnail_ = nullptr;
    ElidedLabel* name_ = nullptr;
    ElidedLabel* summary_ = nullptr;
    ElidedLabel* lastPlayed_ = nullptr;
    StatusPill* pill_ = nullptr;
    QTimer* longPress_ = nullptr;
    bool longPressed_ = false;
    // What `showInteraction` asked for.
    bool shownHovered_ = false;
    bool shownPressed_ = false;
};

}  // namespace ui
