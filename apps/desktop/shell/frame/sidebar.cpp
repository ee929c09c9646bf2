/*
 * Stacks the brand and one item per tab, and passes clicks on as tab indexes. A click does not
 * move the highlight: that waits for setSelectedIndex, so the sidebar follows its owner. Items are
 * stored in the order of kDesktopTabs, and both selection and relabelling rely on it.
 */
#include "shell/frame/sidebar.h"

#include "shell/frame/sidebar_brand.h"
#include "shell/frame/sidebar_item.h"
#include "shell/router/desktop_tab.h"
#include "ui/tokens/app_colors.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace vepra {

Sidebar::Sidebar(int selectedIndex, QWidget* parent) : QWidget(parent), selected_(selectedIndex) {
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
    brand_ = new SidebarBrand(this);
    column->addWidget(brand_);
    column->addSpacing(16);
    for (DesktopTab tab : kDesktopTabs) {
        // The emitted index comes from tabIndex, while setSelectedIndex compares positions in
        // items_, so the two must agree for each tab.
        const int index = tabIndex(tab);
        auto* item = new SidebarItem([tab](const QColor& color) { return tabIcon(tab, 20, color); },
                                     AppLabels::tabLabel(AppLocalizations::current(), tab), index == selected_, this);
        item->setObjectName(QStringLiteral("sidebarItem_") + tabPath(tab).mid(1));
        connect(item, &SidebarItem::clicked, this, [this, index] { emit selected(index); });
        items_.append(item);
        column->addWidget(item);
        column->addSpacing(4);
    }
    column->addStretch(1);
}

void Sidebar::setSelectedIndex(int index) {
    selected_ = index;
    // Each item is told its state, which clears the old selection; an index outside the list
    // leaves no item selected.
    for (int i = 0; i < items_.size(); ++i) items_[i]->setSelected(i == index);
}

void Sidebar::relabel() {
    for (int i = 0; i < items_.size(); ++i) {
        items_[i]->setLabel(
            AppLabels::tabLabel(AppLocalizations::current(), kDesktopTabs[static_cast<std::size_t>(i)]));
    }
}

void Sidebar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The items hold plain text, so they get fresh labels here.
    if (event->type() == QEvent::LanguageChange) relabel();
}

void Sidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ui::AppColors::color(ui::AppColors::surface));
    // The border stands on the end side: right in English, left in Persian.
    const int x = isRightToLeft() ? 0 : width() - 1;
    p.fillRect(QRect(x, 0, 1, height()), ui::AppColors::color(ui::AppColors::line));
}

}  // namespace vepra
