#pragma once

#include <functional>

namespace vepra {

// Qt's xcb plug-in ends the process with exit(1) from its event source once the connection to
// the X server breaks (the server died, a nested or remote session ended): no orderly end, and
// the static destructors run with the window and the phones still alive. This watches the
// connection from a GLib source above the plug-in's; once it is broken it removes the
// plug-in's source, whose next dispatch would call exit(), and calls `lost` on the event loop,
// which goes on without the display. False where there is nothing to watch (another platform,
// Qt's own event dispatcher instead of GLib's) or it could not be set up.
bool watchDisplayLoss(std::function<void()> lost);

}  // namespace vepra
