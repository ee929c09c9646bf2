#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace vepra {

// The frame of every tab page: a title row (the title, then optional actions at its end), a
// 16 px gap and the body filling the rest, all with a 24 px inset.
class DesktopPage : public QWidget {
    Q_OBJECT
public:
    // A button's height: the least height of the title row.
    static constexpr int kTitleRowHeight = 40;

    DesktopPage(const QString& title, QWidget* body = nullptr, QWidget* actions = nullptr, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    QLabel* titleLabel() const { return title_; }
    QWidget* body() const { return body_; }
    // Replaces the body; the old one is deleted.
    void setBody(QWidget* body);
    QWidget* actions() const { return actions_; }
    // Replaces the actions (null for none); the old ones are deleted.
    void setActions(QWidget* actions);

protected:
    bool event(QEvent* event) override;

private:
    // Shows the header's buttons as icons alone when the row has no room for their labels.
    void fitActions();
    QLabel* title_;
    QHBoxLayout* titleRow_;
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
    QWidget* actions_ = nullptr;
};

}  // namespace vepra
