#pragma once

#include <QWidget>

namespace ui {

// Shows one child and keeps Fmt's right-to-left flag equal to its own layout direction, which it
// inherits from the application. The application root puts every page inside one, so a change of
// language reaches the flag before the page below rebuilds its texts.
class FmtDirection : public QWidget {
    Q_OBJECT
public:
    explicit FmtDirection(QWidget* child = nullptr, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    // Replaces the child (the old one is deleted), recording the direction first.
    void setChild(QWidget* child);

protected:
    void changeEvent(QEvent* event) override;

private:
    void record();
    QWidget* child_ = nullptr;
};

// Shows one child laid out left to right whatever the surrounding direction: maps, the code
// block and values whose parts must not be mirrored.
class Ltr : public QWidget {
    Q_OBJECT
public:
    explicit Ltr(QWidget* child = nullptr, QWidget* parent = nullptr);
    QWidget* child() const { return child_; }

private:
    QWidget* child_ = nullptr;
};

}  // namespace ui
