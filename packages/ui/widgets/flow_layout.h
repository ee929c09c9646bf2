#pragma once

#include <QLayout>
#include <QList>

namespace ui {

// Lays its items out in lines, wrapping to the next line where the width ends.
class FlowLayout : public QLayout {
public:
    FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override;
    // Centres each line instead of starting it at the start edge.
    void setCentred(bool centred) { centred_ = centred; }
    // Ends each line at the end edge instead.
    void setEndAligned(bool endAligned) { endAligned_ = endAligned; }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;

private:
    int arrange(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> items_;
    int hSpacing_;
    int vSpacing_;
    bool centred_ = false;
    bool endAligned_ = false;
};

}  // namespace ui
