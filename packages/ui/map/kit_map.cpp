#include "ui/map/kit_map.h"

#include "ui/map/map_texts.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"

#include <QEvent>
#include <QPainter>

namespace ui {
namespace {

QString offlineText() { return mapText("Map unavailable offline", "نقشه بدون اینترنت در دسترس نیست"); }

// A white chip at the foot of the map, clear of the route and the pins in its middle; the pointer
// goes through it to the map.
class OfflineNotice : public QLabel {
public:
    explicit OfflineNotice(QWidget* parent = nullptr) : QLabel(offlineText(), parent) {
        setObjectName(QStringLiteral("mapOfflineNotice"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setTextFormat(Qt::PlainText);
        const TextStyle style = AppTypography::body().withColor(AppColors::secondary);
        setFont(style.font());
        setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::hex(style.color)));
        setContentsMargins(14, 8, 14, 8);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::color(AppColors::white, 235));
        p.drawRoundedRect(rect(), 12, 12);
        p.end();
        QLabel::paintEvent(event);
    }
};

// Centred above the attribution line at the map's foot.
QPoint offlinePlace(QSize view, QSize own) {
    return QPoint((view.width() - own.width()) / 2, view.height() - own.height() - 28);
}

}  // namespace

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
        auto* base = new BaseMapLayer;
        view_->setBaseLayer(base);
        attribution_ = new MapAttribution;
        view_->addOverlay(attribution_, [](QSize view, QSize own) {
            return QPoint(view.width() - own.width(), view.height() - own.height());
        });
        // Offline every tile fails: the map says so, and the routes and pins stay drawn over it.
        offline_ = new OfflineNotice;
        view_->addOverlay(offline_, offlinePlace);
        offline_->setVisible(base->unavailable());
        connect(base, &BaseMapLayer::unavailableChanged, offline_, [this](bool unavailable) {
            if (!offline_) return;
            offline_->adjustSize();
            offline_->move(offlinePlace(view_->size(), offline_->size()));
            offline_->setVisible(unavailable);
        });
    } else {
        view_->setBaseLayer(nullptr);
        delete attribution_;
        attribution_ = nullptr;
        delete offline_;
        offline_ = nullptr;
    }
}

void KitMap::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && offline_) {
        offline_->setText(offlineText());
        offline_->adjustSize();
        offline_->move((view_->width() - offline_->width()) / 2, (view_->height() - offline_->height()) / 2);
    }
}

QColor KitMap::rgb(QRgb value, double opacity) {
    QColor c = QColor::fromRgb(value | 0xFF000000u);
    c.setAlphaF(float(opacity));
    return c;
}

}  // namespace ui
