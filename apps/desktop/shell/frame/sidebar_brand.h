#pragma once

#include <QWidget>

class QLabel;

namespace vepra {

// The brand mark and the product name in the active language, at the top of the sidebar.
class SidebarBrand : public QWidget {
    Q_OBJECT
public:
    explicit SidebarBrand(QWidget* parent = nullptr);
    QLabel* nameLabel() const { return name_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QLabel* name_;
};

}  // namespace vepra
