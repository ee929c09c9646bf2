#pragma once

#include <QWidget>

class QPushButton;
class QScrollArea;

namespace ui {

// The notice on what the product is for, with the terms link and the "I understand" button; each
// button emits its own signal.
class FirstLaunchNotice : public QWidget {
    Q_OBJECT
public:
    explicit FirstLaunchNotice(QWidget* parent = nullptr);
    QPushButton* acceptButton() const { return accept_; }
    QPushButton* termsButton() const { return terms_; }

signals:
    void acceptTapped();
    void termsTapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The column at most 480 px wide, as tall as its wrapped texts need at that width, in the
    // middle of the view; the page grows past the view, and scrolls, when the column does not fit.
    void placeColumn();

    QScrollArea* scroll_;
    QWidget* page_;
    QWidget* column_;
    QPushButton* accept_;
    QPushButton* terms_;
};

}  // namespace ui
