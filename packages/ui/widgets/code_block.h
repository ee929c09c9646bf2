#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace ui {

// A dark box with a selectable command, always laid out left to right, and a button that copies
// the command to the clipboard and says so on the page's message area.
class CodeBlock : public QWidget {
    Q_OBJECT
public:
    explicit CodeBlock(const QString& text, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    QToolButton* copyButton() const { return copy_; }

    void copy();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QToolButton* copy_;
};

}  // namespace ui
