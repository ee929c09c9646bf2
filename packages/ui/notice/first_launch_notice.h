#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace ui {

// The notice on what the product is for, with the terms link and the "I understand" button.
class FirstLaunchNotice : public QWidget {
    Q_OBJECT
public:
    FirstLaunchNotice(std::function<void()> onAccept, std::function<void()> onTerms, QWidget* parent = nullptr);
    QPushButton* acceptButton() const { return accept_; }
    QPushButton* termsButton() const { return terms_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* accept_;
    QPushButton* terms_;
};

}  // namespace ui
