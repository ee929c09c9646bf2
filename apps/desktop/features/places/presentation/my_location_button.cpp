/*
 * Paints a round raised button and, on a click, asks for the computer's position and sends the map
 * there. The click starts the coroutine locate under guarded; it ends either in a flight through
 * MapFocus or in a snack with the platform's advice.
 */
#include "features/places/presentation/my_location_button.h"

#include "features/places/application/map_focus.h"
#include "features/places/application/real_location.h"
#include "features/places/presentation/no_location_text.h"
#include "features/places/presentation/raised_box.h"
#include "l10n/app_localizations.h"
#include "shell/frame/guarded.h"
#include "shell/overlay/snack_host.h"
#include "ui/theme/app_icons.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>

namespace vepra {

MyLocationButton::MyLocationButton(const PlacesUses& uses, QWidget* parent) : QAbstractButton(parent), uses_(uses) {
    setObjectName(QStringLiteral("myLocationButton"));
    setCursor(Qt::PointingHandCursor);
    // The widget is larger than the visible circle by the shadow's width on each side.
    setFixedSize(kSize + 2 * RaisedBox::kShadow, kSize + 2 * RaisedBox::kShadow);
    connect(this, &QAbstractButton::clicked, this, [this] { guarded(QStringLiteral("places"), this, locate()); });
    retranslate();
}

QSize MyLocationButton::sizeHint() const {
    return QSize(kSize + 2 * RaisedBox::kShadow, kSize + 2 * RaisedBox::kShadow);
}

void MyLocationButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void MyLocationButton::retranslate() {
    setToolTip(T(QStringLiteral("Show my location"), QStringLiteral("نمایش موقعیت من")));
    setAccessibleName(toolTip());
}

void MyLocationButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF circle(RaisedBox::kShadow, RaisedBox::kShadow - 1, kSize, kSize);
    paintRaised(p, circle, kSize / 2.0);
    if (isDown()) p.fillPath(ui::roundedPath(circle, kSize / 2.0), ui::AppColors::pressWash());
    const QPixmap icon = ui::AppIcons::pixmap(ui::AppIcon::myLocation, 22, ui::AppColors::color(ui::AppColors::ink),
                                              devicePixelRatioF());
    // The target is 22 logical pixels wide, hence 11 to each side of the centre. The source is the
    // whole pixmap, whose pixel size grows with the device pixel ratio.
    p.drawPixmap(QRectF(circle.center() - QPointF(11, 11), QSizeF(22, 22)), icon, QRectF(icon.rect()));
}

QCoro::Task<void> MyLocationButton::locate() {
    // The button can be deleted while the position is awaited, so all that is needed later is
    // fetched before the wait and this is not touched after it. A failure can still be told when
    // only the button has gone, but the map is flown only while the button exists.
    QPointer<MyLocationButton> self(this);
    QPointer<SnackHost> snacks = SnackHost::of(this);
    const AppLocalizations& l10n = AppLocalizations::current();
    RealLocation& own = uses_.realLocation();
    MapFocus& focus = uses_.mapFocus();
    // Dropped before future() is called, so that a press asks again instead of reusing an earlier
    // answer.
    own.invalidate();
    auto asking = own.future();
    const OwnLocation point = co_await std::move(asking);
    if (!point) {
        if (snacks) snacks->show(NoLocationText::noComputerLocation(l10n));
        co_return;
    }
    if (self) focus.fly(*point);
}

}  // namespace vepra
