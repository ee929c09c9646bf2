#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace vepra {

// The window's snack bar at the bottom centre; over a dialog, below or above the dialog's box. A plain snack goes away by itself after a few
// seconds; one with an action, or asked to stay, stays until it is closed or acted on. A new
// snack replaces the one that shows.
class SnackHost : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDuration{4000};

    struct Action {
        QString label;
        std::function<void()> run;
    };

    explicit SnackHost(QWidget* parent);
    using QWidget::show;

    void show(const QString& text);
    void show(const QString& text, std::optional<Action> action, bool persistent = false);
    void dismiss();
    // The snack that shows now goes away when `widget` hides or goes, as a page's offer does when
    // another tab is chosen; a later snack is not held to it.
    void dismissWithHidden(QWidget* widget);

    // What shows now, empty when nothing does.
    QString currentText() const;
    bool persistent() const { return persistent_; }
    QPushButton* actionButton() const { return action_; }
    QPushButton* closeButton() const { return close_; }

    // The snack bar of the window a widget is shown in, or null.
    static SnackHost* of(const QWidget* widget);

signals:
    void shown(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    // The snack bar a dialog holds, shown beside its box.
    bool overDialog() const;

    QLabel* text_;
    QPushButton* action_;
    QPushButton* close_;
    QTimer* timer_;
    std::function<void()> run_;
    bool persistent_ = false;
    QObject* tiedTo_ = nullptr;
    QMetaObject::Connection tieGone_;
};

}  // namespace vepra
