#include "features/devices/presentation/device_row.h"

#include "l10n/app_labels.h"
#include "l10n/app_localizations.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/status_pill.h"
#include "ui/widgets/style_util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vepra {
namespace {

constexpr int kButtonSlot = 150;
constexpr double kCardRadius = 15;

QString pillText(const Device& device) {
    const AppLocalizations& l10n = AppLocalizations::current();
    if (device.state == DeviceState::ready && device.platform == DevicePlatform::android) {
        return l10n.isFa() ? QStringLiteral("آماده · برنامه‌ی ") + appName(l10n) + QStringLiteral(" پیدا شد")
                           : QStringLiteral("Ready · ") + appName(l10n) + QStringLiteral(" app found");
    }
    return AppLabels::deviceStateLabel(l10n, device.state);
}

QString tunnelText(DeviceRow::Tunnel tunnel) {
    switch (tunnel) {
        case DeviceRow::Tunnel::own:
            return T(QStringLiteral("iOS 17.4 or later: connects through its own tunnel, no administrator rights needed"),
                     QStringLiteral("iOS 17.4 یا بالاتر: از راه تونل خودش وصل می‌شود و اجازه‌ی مدیر سیستم لازم ندارد"));
        case DeviceRow::Tunnel::served:
            return T(QStringLiteral("Reached through the iOS tunnel"), QStringLiteral("از راه تونل iOS در دسترس است"));
        case DeviceRow::Tunnel::notServed:
            return T(QStringLiteral("Needs the iOS tunnel, which does not reach this phone yet: start it under This computer"),
                     QStringLiteral("به تونل iOS نیاز دارد که هنوز به این گوشی نمی‌رسد: آن را در «این کامپیوتر» راه بیندازید"));
        case DeviceRow::Tunnel::none: break;
    }
    return {};
}

}  // namespace

QString DeviceRow::nextStepText(DeviceState state) {
    switch (state) {
        case DeviceState::needsTrust:
        case DeviceState::locked: return T(QStringLiteral("Try again"), QStringLiteral("دوباره امتحان کنید"));
        case DeviceState::usbDebugging:
        case DeviceState::noPermission:
        case DeviceState::developerModeOff:
        case DeviceState::appMissing: return T(QStringLiteral("Check again"), QStringLiteral("بررسی دوباره"));
        case DeviceState::unknown:
        case DeviceState::ready: break;
    }
    return T(QStringLiteral("Refresh"), QStringLiteral("تازه‌سازی"));
}

DeviceRow::DeviceRow(const Device& device, Options options, QWidget* parent)
    : QWidget(parent), device_(device), options_(options) {
    setObjectName(QStringLiteral("deviceRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    auto* icon = new QLabel(this);
    const ui::AppIcon glyph = device.platform == DevicePlatform::ios ? ui::AppIcon::iphone : ui::AppIcon::android;
    icon->setPixmap(ui::AppIcons::pixmap(glyph, 24, ui::AppColors::color(ui::AppColors::secondary), devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = ui::textLabel(device.name, ui::AppTypography::wordsAware(ui::AppTypography::body().withWeight(600), device.name), this);
    name->setObjectName(QStringLiteral("deviceName"));
    auto* subtitle = new QLabel(device.subtitle(), this);
    subtitle->setObjectName(QStringLiteral("deviceSubtitle"));
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setLayoutDirection(Qt::LeftToRight);
    subtitle->setFont(ui::AppTypography::code().font());
    ui::setTextColor(subtitle, ui::AppColors::muted);
    // Read left to right, but standing at the start of a right-to-left row.
    subtitle->setAlignment((layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    texts->addWidget(name);
    texts->addWidget(subtitle);
    if (options.tunnel != Tunnel::none) {
        tunnel_ = new QLabel(tunnelText(options.tunnel), this);
        tunnel_->setObjectName(QStringLiteral("deviceTunnel"));
        tunnel_->setTextFormat(Qt::PlainText);
        tunnel_->setWordWrap(true);
        ui::applyTextStyle(tunnel_, ui::AppTypography::caption().withColor(
                                        options.tunnel == Tunnel::notServed ? ui::AppColors::warningValue : ui::AppColors::muted));
        ui::followDirection(tunnel_);
        texts->addWidget(tunnel_);
    }
    if (!device.hint.isEmpty()) {
        // The tool's own words, left to right as it wrote them.
        hint_ = new QLabel(device.hint, this);
        hint_->setObjectName(QStringLiteral("deviceHint"));
        hint_->setTextFormat(Qt::PlainText);
        hint_->setWordWrap(true);
        hint_->setLayoutDirection(Qt::LeftToRight);
        ui::applyTextStyle(hint_, ui::AppTypography::caption().withColor(ui::AppColors::warningValue));
        texts->addWidget(hint_);
    }
    row->addLayout(texts, 1);

    const bool ready = device.state == DeviceState::ready;
    ui::StatusPill::Options pill;
    pill.icon = ready ? ui::AppIcon::check : ui::AppIcon::exclamation;
    pill.dot = false;
    pill.height = 24;
    pill_ = new ui::StatusPill(pillText(device), ready ? ui::PillTone::success : ui::PillTone::warning, pill, this);
    row->addWidget(pill_, 0, Qt::AlignVCenter);

    auto* slot = new QWidget(this);
    slot->setFixedWidth(kButtonSlot);
    auto* slotRow = new QHBoxLayout(slot);
    slotRow->setContentsMargins(0, 0, 0, 0);
    if (!ready) {
        button_ = new QPushButton(nextStepText(device.state), slot);
        ui::AppTheme::styleButton(button_, ui::ButtonKind::secondary);
        connect(button_, &QPushButton::clicked, this, &DeviceRow::checkRequested);
    } else if (device.platform == DevicePlatform::ios) {
        const bool inUse = options.inUse;
        button_ = new QPushButton(inUse ? T(QStringLiteral("In use"), QStringLiteral("در حال استفاده"))
                                        : T(QStringLiteral("Use this device"), QStringLiteral("استفاده از این دستگاه")),
                                  slot);
        ui::AppTheme::styleButton(button_, ui::ButtonKind::primary);
        button_->setEnabled(!inUse);
        const QString id = device.id;
        connect(button_, &QPushButton::clicked, this, [this, id] { emit useRequested(id); });
    }
    if (button_) {
        // The slot is narrower than the longer texts with the theme's 20 px sides ("استفاده از این
        // دستگاه" needs 172 px): tighter sides, so no text is cut at both ends.
        button_->setStyleSheet(QStringLiteral("padding: 0 8px;"));
        slotRow->addWidget(button_);
    }
    row->addWidget(slot, 0, Qt::AlignVCenter);
    // Assistive tools name the row and say which phone a button is for.
    setAccessibleName(device.name);
    setAccessibleDescription(device.subtitle() + QStringLiteral(" · ") + pill_->text());
    if (button_) button_->setAccessibleName(button_->text() + QStringLiteral(" · ") + device.name);
}

void DeviceRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (options_.inUse) {
        // The card clips its rows to its rounded corners.
        QRectF shape = rect();
        if (!options_.first) shape.setTop(shape.top() - 2 * kCardRadius);
        if (!options_.last) shape.setBottom(shape.bottom() + 2 * kCardRadius);
        p.setClipRect(rect());
        p.fillPath(ui::roundedPath(shape, kCardRadius), ui::AppColors::color(ui::AppColors::primaryContainer));
    }
    if (!options_.first) p.fillRect(QRect(0, 0, width(), 1), ui::AppColors::color(ui::AppColors::line));
}

}  // namespace vepra
