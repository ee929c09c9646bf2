#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class QWidget;

namespace vepra {

// Tells release health when the main window goes away (hidden to the notification area or
// minimised) and when it comes back (shown or restored).
class WindowPresence : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> hidden;  // none: the reporter's
        std::function<void()> shown;
    };
    explicit WindowPresence(QWidget* window, Hooks hooks = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void away();
    void back();

    QPointer<QWidget> window_;
    Hooks hooks_;
    bool away_ = false;
};

// Completes once the window has been drawn on screen for the first time (at once when it
// already is), or after `patience` when the platform never says so. A window not shown yet is
// waited for as well.
QCoro::Task<void> firstFrameOf(QWidget* window, std::chrono::milliseconds patience = std::chrono::seconds(10));

}  // namespace vepra
