#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace vepra {

// Starts work nobody awaits. Whatever it throws is caught, logged and reported to AppErrors
// with the area word, so nothing reaches the event loop.
void runDetached(QCoro::Task<void> task, const QString& area);

}  // namespace vepra
