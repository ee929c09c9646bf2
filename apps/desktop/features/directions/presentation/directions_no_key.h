#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace vepra {

// Shown instead of the form while no road-routing service is set up: what is missing and the
// way to the settings.
class DirectionsNoKey : public QWidget {
    Q_OBJECT
public:
    explicit DirectionsNoKey(QWidget* parent = nullptr);
    QLabel* headingLabel() const { return heading_; }
    QLabel* bodyLabel() const { return body_; }
    QPushButton* settingsButton() const { return open_; }

signals:
    void openSettings();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    QLabel* heading_;
    QLabel* body_;
    QPushButton* open_;
};

}  // namespace vepra
