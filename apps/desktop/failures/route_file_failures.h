#pragma once

#include "failures/failure_text.h"

#include <vector>

// The texts the route core writes below this layer about a route's file: the readers' sentences
// and what they found or looked for (an import failure), and the library's missing source. The
// route core builds them itself; these rows match its words.
namespace vepra::failures {

const std::vector<FailureText>& routeFileFailureTexts();

}  // namespace vepra::failures
