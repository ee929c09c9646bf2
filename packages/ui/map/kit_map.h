#pragma once

#include "ui/map/base_map_layer.h"
#include "ui/map/map_view.h"

#include <QLabel>
#include <QWidget>

namespace ui {

// The frame every kit map shares: a map view filling the widget, laid out left to right, with the
// base map and its attribution while tiles are shown.
class KitMap : public QWidget {
    Q_OBJECT
public:
    explicit KitMap(QWidget* parent = nullptr);
    MapView* view() const { return view_; }
    bool showTiles() const { return showTiles_; }
    // "Map unavailable offline" over the map while every tile in view fails; null without tiles.
    QLabel* offlineNotice() const { return offline_; }

protected:
    void setShowTiles(bool show);
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

    static QColor rgb(QRgb value, double opacity = 1.0);

private:
    MapView* view_;
    MapAttribution* attribution_ = nullptr;
    QLabel* offline_ = nullptr;
    bool showTiles_ = false;
};

}  // namespace ui
