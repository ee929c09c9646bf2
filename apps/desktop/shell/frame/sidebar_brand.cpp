/*
 * Places the brand mark beside the product name and renews the name when the language changes.
 */
#include "shell/frame/sidebar_brand.h"

#include "l10n/app_localizations.h"
#include "ui/brand/brand_mark.h"
#include "ui/theme/app_typography.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace vepra {

SidebarBrand::SidebarBrand(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    row->addWidget(ui::BrandMark::of(this), 0, Qt::AlignVCenter);
    name_ = ui::textLabel(appName(AppLocalizations::current()), ui::AppTypography::subtitle(), this);
    row->addWidget(name_, 1, Qt::AlignVCenter);
}

void SidebarBrand::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The name is read from the current localizations, so they must already be switched when this
    // event arrives.
    if (event->type() == QEvent::LanguageChange) name_->setText(appName(AppLocalizations::current()));
}

}  // namespace vepra
