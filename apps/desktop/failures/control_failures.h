#pragma once

#include "failures/failure_text.h"

#include <QString>

#include <vector>

// The failures of the loopback control interface that its page shows.
namespace vepra::failures {

QString portBusy(int port, const QString& why);

const std::vector<FailureText>& controlFailureTexts();

}  // namespace vepra::failures
