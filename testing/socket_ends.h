#pragma once

#include <QtGlobal>

namespace testing_support {

// A connected socket's descriptor (QAbstractSocket::socketDescriptor) handled below Qt, the same
// on Linux and Windows.

// Ends what this side sends (a FIN) and goes on reading.
void finishSending(qintptr socket);
// Makes the next close a reset instead of an orderly close.
void resetOnClose(qintptr socket);

}  // namespace testing_support
