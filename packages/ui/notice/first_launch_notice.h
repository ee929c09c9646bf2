#pragma once

#include <QWidget>

class QPushButton;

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

private:
    QPushButton* accept_;
    QPushButton* terms_;
};

}  // namespace ui
