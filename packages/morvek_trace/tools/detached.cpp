/*
 * Starts a coroutine and drops its handle; QCoro tasks run eagerly and finish without an owner.
 */
#include "morvek_trace/tools/detached.h"

namespace morvek_trace {

namespace {
QCoro::Task<void> swallow(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
}
}  // namespace

void runDetached(QCoro::Task<void> task) { swallow(std::move(task)); }

}  // namespace morvek_trace
