#include "features/common/application/detached_task.h"

#include "foundation/core/errors.h"
#include "foundation/events/app_errors.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDetached, "vepra.detached")

namespace vepra {
namespace {

QCoro::Task<void> guarded(QCoro::Task<void> task, QString area) {
    try {
        co_await std::move(task);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        qCWarning(lcDetached).noquote() << area << foundation::describeException(error);
        foundation::AppErrors::report(error, std::nullopt, area);
    }
}

}  // namespace

void runDetached(QCoro::Task<void> task, const QString& area) {
    // The guard coroutine starts at once and owns the task until it ends.
    auto root = guarded(std::move(task), area);
    Q_UNUSED(root);
}

}  // namespace vepra
