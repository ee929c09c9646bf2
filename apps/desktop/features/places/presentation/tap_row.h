#pragma once

#include <QWidget>

namespace vepra {

// A list row that emits `tapped` on a left click inside it, washed while hovered or pressed.
// Buttons inside it take their own clicks.
class TapRow : public QWidget {
    Q_OBJECT
public:
    explicit TapRow(QWidget* parent = nullptr);

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool pressed_ = false;
    bool hovered_ = false;
};

}  // namespace vepra
