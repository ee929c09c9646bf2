/*
 * Keeps a lazily made root at index 0, which lets depth and pop tell it from the pages above.
 */
#include "shell/router/tab_navigator.h"

namespace vepra {

TabNavigator::TabNavigator(MakeRoot makeRoot, QWidget* parent)
    : QStackedWidget(parent), makeRoot_(std::move(makeRoot)) {}

QWidget* TabNavigator::ensureRoot() {
    if (!root_) {
        root_ = makeRoot_ ? makeRoot_(this) : new QWidget(this);
        insertWidget(0, root_);
        if (count() == 1) setCurrentWidget(root_);
    }
    return root_;
}

void TabNavigator::push(QWidget* page) {
    // Without a root, depth() would stay 0 and pop() would never drop this page.
    ensureRoot();
    addWidget(page);
    setCurrentWidget(page);
}

void TabNavigator::pop() {
    if (depth() == 0) return;
    QWidget* page = widget(count() - 1);
    removeWidget(page);
    // Deferred, since removeWidget does not delete the page and its own slot may be what called
    // pop.
    page->deleteLater();
    setCurrentIndex(count() - 1);
}

void TabNavigator::popToRoot() {
    while (depth() > 0) pop();
}

TabNavigator* TabNavigator::of(const QWidget* widget) {
    for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* navigator = qobject_cast<TabNavigator*>(w)) return navigator;
    }
    return nullptr;
}

}  // namespace vepra
