#pragma once

#include <QCoro/QCoroTask>

#include <functional>

namespace morvek_trace {

// Starts a task without waiting for it; whatever it throws is dropped, never reaching the loop.
void runDetached(QCoro::Task<void> task);

}  // namespace morvek_trace
