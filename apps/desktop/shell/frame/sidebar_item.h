#pragma once

#include <QAbstractButton>
#include <QIcon>

class QVariantAnimation;

namespace vepra {

// One row of the sidebar: the tab's icon and label, 40 px high. The selected row is in the
// accent colour on a light accent fill; the fill fades in and out over 200 ms. It reports itself
// as a checkable button whose checked state is the selection, which only the shell changes.
class SidebarItem : public QAbstractButton {
    Q_OBJECT
public:
    // `iconFor` gives the icon in a colour.
    using IconFor = std::function<QIcon(const QColor&)>;
    SidebarItem(IconFor iconFor, const QString& label, bool selected, QWidget* parent = nullptr);

    bool selected() const { return isChecked(); }
    void setSelected(bool selected);
    void setLabel(const QString& label);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    IconFor iconFor_;
    QVariantAnimation* fill_;
};

}  // namespace vepra
