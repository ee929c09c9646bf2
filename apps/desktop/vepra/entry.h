#pragma once

#include <QStringList>

#include <memory>

class QWidget;

namespace morvek_push {
class DesktopBackground;
}

namespace vepra {

class SingleInstance;

// Every argument after the program's path, in order, as the application's entry receives them.
QStringList argumentsAfterProgram(int argc, char** argv);

// A later start's activation brings the window forward: through tray mode when it is on (which
// also tells the push client the window came back), else by showing, restoring and raising it.
void bringForwardOnActivation(SingleInstance& instance, QWidget* window,
                              std::shared_ptr<morvek_push::DesktopBackground> background);

// The whole program: the single-instance guard, the brand's start-up around the main window,
// tray mode and push, and the event loop. Returns the process's exit code: 0 after Quit, after
// closing the window or for a start handed to the running copy; 1 when the start failed.
int vepraMain(int argc, char** argv);

}  // namespace vepra
