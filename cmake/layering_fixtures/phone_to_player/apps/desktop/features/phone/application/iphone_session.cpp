// A phone's session that reaches up into the player it serves.
#include "features/playback/application/desktop_playback.h"
