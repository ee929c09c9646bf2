/*
 * Routes caught exceptions to one process-wide handler, which starts as a plain report and can be
 * swapped atomically at run time.
 */
#include "ui/widgets/guarded.h"

#include "foundation/events/app_errors.h"

#include <atomic>

namespace ui {
namespace {

void reportFailureOnly(const QString& area, const QPointer<QWidget>&, const std::exception_ptr& error) noexcept {
    foundation::AppErrors::report(error, std::nullopt, area);
}

std::atomic<FailureHandler> failureHandler{&reportFailureOnly};

// The parameters are taken by value because the coroutine can outlive the call that started it; a
// reference would dangle after the first suspension.
QCoro::Task<void> watchGuarded(QString area, QPointer<QWidget> context, QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        handleFailure(area, context, std::current_exception());
    }
}

}  // namespace

// Null restores the default, so handleFailure can call the stored pointer unchecked.
void setFailureHandler(FailureHandler next) noexcept { failureHandler.store(next ? next : &reportFailureOnly); }

void handleFailure(const QString& area, const QPointer<QWidget>& context, const std::exception_ptr& error) noexcept {
    failureHandler.load()(area, context, error);
}

void guarded(const QString& area, QWidget* context, QCoro::Task<void> task) {
    auto root = watchGuarded(area, QPointer<QWidget>(context), std::move(task));
    Q_UNUSED(root);
}

}  // namespace ui
