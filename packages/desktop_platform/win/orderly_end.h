#pragma once

namespace desktop_platform {

// Whether a process with this id still runs.
bool processRuns(unsigned long processId);

// Whether a window message (a MSG) ends the session now: WM_ENDSESSION with its flag set. The
// system ends the process soon after that message returns, so the program must have ended in
// order by then.
bool endsSession(const void* message);

// Console control events (Ctrl+C, Ctrl+Break, the console closing, log-off, shut-down) end the
// program in order. The handler runs on a thread of the system's: it calls `onEnd` there (which
// must only ask the program's own thread to end) and waits until `consoleEndDone()` or the
// patience has passed, since for the last three the system ends the process once it returns.
using ConsoleEndCallback = void (*)(void* context, unsigned long event);
bool installConsoleEndHandler(ConsoleEndCallback onEnd, void* context, unsigned long patienceMs);
// The program has ended in order: a waiting handler returns.
void consoleEndDone();
void removeConsoleEndHandler();

}  // namespace desktop_platform
