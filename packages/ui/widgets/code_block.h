#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;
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

    static constexpr int kPadY = 12;  // above and below the text's line

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The text's box is its line and the padding; the scroll bar, when the text is wider than
    // the box, comes below it instead of eating into it.
    void fitHeight();

    QString text_;
    QLabel* label_;
    QScrollArea* scroll_;
    QToolButton* copy_;
};

}  // namespace ui
