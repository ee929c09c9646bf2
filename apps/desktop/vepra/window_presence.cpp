#include "window_presence.h"

#include "morvek_trace/reporter/morvek_trace.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QCoro/QCoroSignal>

namespace vepra {

WindowPresence::WindowPresence(QWidget* window, Hooks hooks) : QObject(window), window_(window), hooks_(std::move(hooks)) {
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

// Emits once when the watched window is exposed.
class ExposeWatch : public QObject {
    Q_OBJECT
public:
    explicit ExposeWatch(QWindow* window) : QObject(window) { window->installEventFilter(this); }
signals:
    void exposed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) emit exposed();
        return QObject::eventFilter(watched, event);
    }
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
    auto* watch = new ExposeWatch(handle);
    QPointer<ExposeWatch> watching(watch);
    auto exposed = qCoro(watch, &ExposeWatch::exposed, patience);
    co_await std::move(exposed);
    if (watching) watching->deleteLater();
}

}  // namespace vepra

#include "window_presence.moc"
