/*
 * Takes the answer for a missing run from the shared failure texts.
 */
#include "features/playback/application/playback_run.h"

#include "failures/playback_failures.h"

namespace vepra {

QString nothingPlaying() { return failures::nothingPlaying(); }

}  // namespace vepra
