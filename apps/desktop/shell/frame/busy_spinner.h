#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace vepra {

// A turning arc that says work is going on; it turns only while shown.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int size, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    bool turning() const;

    QSize sizeHint() const override { return QSize(size_, size_); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    int angle_ = 0;
    QColor color_;
    QTimer* timer_;
};

}  // namespace vepra
