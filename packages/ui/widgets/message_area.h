#pragma once

#include <QWidget>

#include <chrono>

class QLabel;
class QTimer;

namespace ui {

// A page's area for short messages that go away by themselves, shown at the bottom of the page
// it is created on. Controls find the nearest one above them with `of`.
class MessageArea : public QWidget {
    Q_OBJECT
public:
    explicit MessageArea(QWidget* page);

    void showMessage(const QString& text, std::chrono::milliseconds duration = std::chrono::seconds(4));
    QString currentMessage() const;  // empty when none is shown

    // The message area of the widget's page, or null when none exists.
    static MessageArea* of(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QLabel* label_;
    QTimer* timer_;
};

}  // namespace ui
