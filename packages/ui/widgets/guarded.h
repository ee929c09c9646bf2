#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <utility>

namespace ui {

// What a caught failure turns into. The kit alone only reports it to the error sink under its
// area; the program installs the handler that also says so in the window while `context` is shown.
using FailureHandler = void (*)(const QString& area, const QPointer<QWidget>& context,
                                const std::exception_ptr& error) noexcept;
void setFailureHandler(FailureHandler handler) noexcept;
void handleFailure(const QString& area, const QPointer<QWidget>& context, const std::exception_ptr& error) noexcept;

// The one boundary of every slot, the kit's and the program's: runs `f`, and whatever it throws
// ends in the failure handler instead of the event loop. The area is the caller's word.
template <class F>
void guarded(const QString& area, QWidget* context, F&& f) noexcept {
    QPointer<QWidget> ctx(context);
    try {
        std::forward<F>(f)();
    } catch (...) {
        handleFailure(area, ctx, std::current_exception());
    }
}

// Without a widget to speak in: the failure is only reported.
template <class F>
void guarded(const QString& area, F&& f) noexcept {
    guarded(area, nullptr, std::forward<F>(f));
}

// The same boundary for a coroutine root: the task runs to its end on the event loop, and what
// it throws ends in the failure handler. The message is dropped when `context` has gone meanwhile.
void guarded(const QString& area, QWidget* context, QCoro::Task<void> task);

}  // namespace ui
