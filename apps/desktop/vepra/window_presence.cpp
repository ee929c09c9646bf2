#include "window_presence.h"

#include "morvek_trace/reporter/morvek_trace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <coroutine>
#include <memory>
#include <utility>

namespace vepra {

WindowPresence::WindowPresence(QWidget* window, Hooks hooks)
    : QObject(window), window_(window), hooks_(std::move(hooks)) {
    if (!hooks_.hidden) hooks_.hidden = [] { morvek_trace::MorvekTrace::windowHidden(); };
    if (!hooks_.shown) hooks_.shown = [] { morvek_trace::MorvekTrace::windowShown(); };
    if (window_) window_->installEventFilter(this);
}

void WindowPresence::away() {
    if (away_) return;
    away_ = true;
    hooks_.hidden();
}

void WindowPresence::back() {
    if (!away_) return;
    away_ = false;
    hooks_.shown();
}

bool WindowPresence::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        try {
            switch (event->type()) {
                case QEvent::Hide:
                    // A spontaneous hide is the window system's (another desktop), not ours.
                    if (!event->spontaneous()) away();
                    break;
                case QEvent::Show:
                    if (!(window_->windowState() & Qt::WindowMinimized)) back();
                    break;
                case QEvent::WindowStateChange:
                    if (window_->windowState() & Qt::WindowMinimized) {
                        away();
                    } else if (window_->isVisible()) {
                        back();
                    }
                    break;
                default: break;
            }
        } catch (...) {
        }
    }
    return QObject::eventFilter(watched, event);
}

namespace {

// The one resumption of a first-frame wait. A window is exposed many times and the limit may
// pass together with an exposure: only the first of them resumes the waiter, later on the event
// loop (never inside the window's own event), and the state outlives the wait so late ones find
// nothing to do.
struct FrameWait {
    std::coroutine_handle<> waiting;
    bool fired = false;

    static void fire(const std::shared_ptr<FrameWait>& state) {
        if (state->fired) return;
        state->fired = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state] {
                if (std::coroutine_handle<> waiting = std::exchange(state->waiting, {})) waiting.resume();
            },
            Qt::QueuedConnection);
    }

    struct Awaiter {
        std::shared_ptr<FrameWait> state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { state->waiting = waiting; }
        void await_resume() const noexcept {}
    };
};

// Ends the wait at the window's first exposure, after the limit, or when the window goes away.
class ExposeWatch : public QObject {
public:
    ExposeWatch(QWindow* window, std::chrono::milliseconds patience, std::shared_ptr<FrameWait> state)
        : QObject(window), state_(std::move(state)) {
        window->installEventFilter(this);
        QTimer::singleShot(patience, this, [this] { FrameWait::fire(state_); });
    }
    ~ExposeWatch() override { FrameWait::fire(state_); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) FrameWait::fire(state_);
        return QObject::eventFilter(watched, event);
    }

private:
    std::shared_ptr<FrameWait> state_;
};

}  // namespace

QCoro::Task<void> firstFrameOf(QWidget* window, std::chrono::milliseconds patience) {
    QPointer<QWidget> guard(window);
    if (!guard) co_return;
    QWindow* handle = guard->windowHandle();
    // A window that was never shown has no native window yet, and so no frame: make it now
    // (unmapped) to hear of its first exposure.
    if (!handle && guard->isWindow()) {
        guard->winId();
        handle = guard->windowHandle();
    }
    if (!handle) co_return;
    if (handle->isExposed()) co_return;
    auto state = std::make_shared<FrameWait>();
    QPointer<ExposeWatch> watching(new ExposeWatch(handle, patience, state));
    FrameWait::Awaiter exposed{state};
    co_await exposed;
    if (watching) watching->deleteLater();
}

}  // namespace vepra
