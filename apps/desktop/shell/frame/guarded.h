#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <utility>

namespace vepra {

// "Something went wrong. Try again." in the active language: what a failure that is no ordinary
// failure shows.
QString genericFailureText();

// Reports a failure under the area and, while `context` is still shown, puts it in the window's
// snack bar: an ordinary failure (foundation::Exception) as its message in the active language,
// anything else as the generic failure. Never throws.
void showFailure(const QString& area, const QPointer<QWidget>& context, const std::exception_ptr& error) noexcept;

// The one boundary of every slot: runs `f`, and whatever it throws ends in `showFailure`
// instead of the event loop.
template <class F>
void guarded(const QString& area, QWidget* context, F&& f) noexcept {
    QPointer<QWidget> ctx(context);
    try {
        std::forward<F>(f)();
    } catch (...) {
        showFailure(area, ctx, std::current_exception());
    }
}

// The same boundary for a coroutine root: the task runs to its end on the event loop, and what
// it throws ends in `showFailure`. The message is dropped when `context` has gone meanwhile.
void guarded(const QString& area, QWidget* context, QCoro::Task<void> task);

}  // namespace vepra
