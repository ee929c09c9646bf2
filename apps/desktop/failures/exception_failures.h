#pragma once

#include "failures/failure_text.h"

#include <vector>

// The texts the foundation writes below this layer that a failure message carries after its
// colon: its exception kinds ("SocketException: ..."), where the words after the kind are the
// library's or the system's, the file store's and the loopback client's own sentences. The
// foundation builds them itself; these rows match its words.
namespace vepra::failures {

const std::vector<FailureText>& exceptionFailureTexts();

}  // namespace vepra::failures
