#pragma once

#include <QFrame>

class QLabel;

namespace ui {

// An information note: the info icon and a caption-style text on a light-blue box.
class InfoNote : public QFrame {
    Q_OBJECT
public:
    explicit InfoNote(const QString& text, QWidget* parent = nullptr);
    QLabel* textLabel() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* text_;
};

}  // namespace ui
