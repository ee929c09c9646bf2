#pragma once

#include <QList>
#include <QWidget>

namespace vepra {

class SidebarBrand;
class SidebarItem;

// The 200 px column at the window's start side: the brand row, then one item per tab. A tap on
// an item reports the tab's index; which item is selected is set from outside.
class Sidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;

    explicit Sidebar(int selectedIndex, QWidget* parent = nullptr);

    int selectedIndex() const { return selected_; }
    void setSelectedIndex(int index);
    SidebarItem* item(int index) const { return items_.value(index); }
    const QList<SidebarItem*>& items() const { return items_; }
    SidebarBrand* brand() const { return brand_; }

signals:
    void selected(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relabel();

    SidebarBrand* brand_;
    QList<SidebarItem*> items_;
    int selected_;
};

}  // namespace vepra
