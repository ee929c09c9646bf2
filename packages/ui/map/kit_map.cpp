#include "ui/map/kit_map.h"

namespace ui {

KitMap::KitMap(QWidget* parent) : QWidget(parent), view_(new MapView(this)) {
    setLayoutDirection(Qt::LeftToRight);
    view_->resize(size());
}

void KitMap::resizeEvent(QResizeEvent*) { view_->resize(size()); }

void KitMap::setShowTiles(bool show) {
    if (show == showTiles_) return;
    showTiles_ = show;
    if (show) {
        // A new base layer each time tiles come back: it starts from the cache or a new load.
        view_->setBaseLayer(new BaseMapLayer);
        attribution_ = new MapAttribution;
        view_->addOverlay(attribution_, [](QSize view, QSize own) {
            return QPoint(view.width() - own.width(), view.height() - own.height());
        });
    } else {
        view_->setBaseLayer(nullptr);
        delete attribution_;
        attribution_ = nullptr;
    }
}

QColor KitMap::rgb(QRgb value, double opacity) {
    QColor c = QColor::fromRgb(value | 0xFF000000u);
    c.setAlphaF(float(opacity));
    return c;
}

}  // namespace ui
