#pragma once

#include "shell/router/desktop_tab.h"

#include <QList>
#include <QWidget>

#include <functional>

class QStackedWidget;

namespace vepra {

class AppRouter;
class Sidebar;
class TabNavigator;

// The sidebar beside the current tab. Every tab has its own navigator; a tab's page is made the
// first time the tab shows and kept, so each tab keeps its state while another one is shown.
class DesktopShell : public QWidget {
    Q_OBJECT
public:
    // Makes a tab's root page.
    using PageFactory = std::function<QWidget*(DesktopTab tab, QWidget* parent)>;

    DesktopShell(AppRouter& router, PageFactory pages, QWidget* parent = nullptr);

    Sidebar* sidebar() const { return sidebar_; }
    TabNavigator* navigator(DesktopTab tab) const { return navigators_.value(tabIndex(tab)); }
    TabNavigator* currentNavigator() const;
    // The page that shows now.
    QWidget* currentPage() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onSelected(int index);
    void showBranch(int index);

    AppRouter& router_;
    Sidebar* sidebar_;
    QStackedWidget* stack_;
    QList<TabNavigator*> navigators_;
};

}  // namespace vepra
