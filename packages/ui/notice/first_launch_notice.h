#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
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
    // Says below the terms link that no browser opened and shows the address, selected, to copy.
    void showAddress(const QString& address);
    // Hidden until `showAddress`.
    QLabel* addressMessage() const { return addressMessage_; }
    QLineEdit* addressField() const { return addressField_; }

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
    QLabel* addressMessage_;
    QLineEdit* addressField_;
};

}  // namespace ui
