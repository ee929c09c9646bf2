#pragma once

#include <QStackedWidget>

#include <functional>

namespace vepra {

// One tab's stack of pages: its root page at the bottom, made on the first visit and kept for
// the whole run, and whatever a screen opens above it.
class TabNavigator : public QStackedWidget {
    Q_OBJECT
public:
    using MakeRoot = std::function<QWidget*(QWidget* parent)>;
    explicit TabNavigator(MakeRoot makeRoot, QWidget* parent = nullptr);

    // Makes the root page unless it exists; the shell calls this when the tab is first shown.
    QWidget* ensureRoot();
    QWidget* root() const { return root_; }
    QWidget* top() const { return currentWidget(); }
    // Pages above the root.
    int depth() const { return root_ ? count() - 1 : 0; }

    // Shows a page above the others; the navigator owns it from now on.
    void push(QWidget* page);
    // Drops the top page, never the root.
    void pop();
    void popToRoot();

    // The navigator a widget is shown in, or null.
    static TabNavigator* of(const QWidget* widget);

private:
    MakeRoot makeRoot_;
    QWidget* root_ = nullptr;
};

}  // namespace vepra
