#include "features/playback/application/playback_run.h"

namespace vepra {

QString nothingPlaying() { return QStringLiteral("Nothing is playing"); }

}  // namespace vepra
