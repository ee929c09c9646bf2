#pragma once

#include <QWidget>

namespace ui {

// The kit's card: white, a 1 px line border and corner radius 16, drawn by the widget itself so
// it looks the same with or without the application style sheet. With `tappable` it shows the
// hover and press wash and emits `tapped`.
class CardFrame : public QWidget {
    Q_OBJECT
public:
    explicit CardFrame(QWidget* parent = nullptr, bool tappable = false);
    void setTappable(bool tappable);
    bool tappable() const { return tappable_; }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool tappable_;
    bool pressed_ = false;
    bool hovered_ = false;
};

}  // namespace ui
