#include "shell/frame/desktop_shell.h"

#include "shell/frame/sidebar.h"
#include "shell/router/app_router.h"
#include "shell/router/tab_navigator.h"

#include <QHBoxLayout>
#include <QStackedWidget>

namespace vepra {

DesktopShell::DesktopShell(AppRouter& router, PageFactory pages, QWidget* parent) : QWidget(parent), router_(router) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new Sidebar(router.currentIndex(), this);
    row->addWidget(sidebar_);
    stack_ = new QStackedWidget(this);
    for (DesktopTab tab : kDesktopTabs) {
        auto* navigator = new TabNavigator([pages, tab](QWidget* p) { return pages(tab, p); }, stack_);
        navigator->setObjectName(QStringLiteral("navigator_") + tabPath(tab).mid(1));
        navigators_.append(navigator);
        stack_->addWidget(navigator);
    }
    row->addWidget(stack_, 1);

    connect(sidebar_, &Sidebar::selected, this, &DesktopShell::onSelected);
    connect(&router, &AppRouter::branchChanged, this, &DesktopShell::showBranch);
    connect(&router, &AppRouter::branchReset, this, [this](int index) {
        if (TabNavigator* navigator = navigators_.value(index)) navigator->popToRoot();
    });
    showBranch(router.currentIndex());
}

void DesktopShell::onSelected(int index) {
    // Choosing the tab that shows already takes it back to its root.
    router_.goBranch(index, index == router_.currentIndex());
}

void DesktopShell::showBranch(int index) {
    TabNavigator* navigator = navigators_.value(index);
    if (!navigator) return;
    // A shell not on screen yet (behind the first-launch notice, or not shown) makes the page
    // when it shows: a page shown while still hidden is styled and laid out for nothing.
    if (isVisible()) navigator->ensureRoot();
    stack_->setCurrentWidget(navigator);
    sidebar_->setSelectedIndex(index);
}

void DesktopShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (TabNavigator* navigator = currentNavigator()) navigator->ensureRoot();
}

TabNavigator* DesktopShell::currentNavigator() const { return qobject_cast<TabNavigator*>(stack_->currentWidget()); }

QWidget* DesktopShell::currentPage() const {
    TabNavigator* navigator = currentNavigator();
    return navigator ? navigator->top() : nullptr;
}

}  // namespace vepra
