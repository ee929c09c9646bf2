/*
 * Builds the sidebar mark from a logo hook held in one function-local static, and falls back to
 * the navigation icon when no hook is set or the hook returns null.
 */
#include "ui/brand/brand_mark.h"

#include "ui/theme/app_icons.h"
#include "ui/tokens/app_colors.h"

#include <QLabel>

namespace ui {
namespace {

BrandMark::LogoHook& hookSlot() {
    static BrandMark::LogoHook hook;
    return hook;
}

}  // namespace

void BrandMark::setLogoHook(LogoHook hook) { hookSlot() = std::move(hook); }

const BrandMark::LogoHook& BrandMark::logoHook() { return hookSlot(); }

QWidget* BrandMark::of(QWidget* parent) {
    if (const auto& hook = hookSlot()) {
        if (QWidget* logo = hook(kSize)) {
            // The hook is given only a size, so the parent is attached afterwards; without one the
            // logo stays parentless and the caller must delete it.
            if (parent) logo->setParent(parent);
            return logo;
        }
    }
    auto* icon = new QLabel(parent);
    icon->setObjectName(QStringLiteral("brandMarkFallback"));
    icon->setFixedSize(kSize, kSize);
    icon->setPixmap(
        AppIcons::pixmap(AppIcon::navigation, kSize, AppColors::color(AppColors::primary), icon->devicePixelRatioF()));
    return icon;
}

}  // namespace ui
