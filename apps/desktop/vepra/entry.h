#pragma once

#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace morvek_push {
class DesktopBackground;
}  // namespace morvek_push

namespace vepra {

class ProviderContainer;
class SingleInstance;

// Every argument after the program's path, in order, as the application's entry receives them.
QStringList argumentsAfterProgram(int argc, char** argv);

// A later start's activation brings the window forward: through tray mode when it is on (which
// also tells the push client the window came back), else by showing, restoring and raising it.
void bringForwardOnActivation(SingleInstance& instance, QWidget* window,
                              std::shared_ptr<morvek_push::DesktopBackground> background);

struct EntryOptions {
    // More wiring over the application's before the window is built.
    std::function<void(ProviderContainer&)> bind;
    // A failed start also says so in a box on the display; the tests of the program turn it off.
    bool showStartFailure = true;
};

// The whole program: the single-instance guard, the brand's start-up around the main window,
// tray mode and push, and the event loop. However it ends (Quit, closing the window, SIGTERM,
// SIGINT or SIGHUP, the session's end), a route that runs or a place that is held is stopped
// first and the phone gets its real location back, within OrderlyEnd::kBound. Returns the
// process's exit code: 0 after an orderly end or for a start handed to the running copy; 1
// when the start failed.
int vepraMain(int argc, char** argv, const EntryOptions& options = {});

}  // namespace vepra
