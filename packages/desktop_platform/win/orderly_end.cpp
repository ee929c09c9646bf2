/*
 * Turns console control events into one request for the program to end, and tells whether a
 * process still runs or a session is ending. One static record joins the two sides: the system's
 * handler thread takes the callback, context and patience from it, then blocks on an event that
 * the program sets once it has finished.
 */
#include "desktop_platform/win/orderly_end.h"

#include "desktop_platform/win/win32.h"

namespace desktop_platform {

namespace {

struct ConsoleEnd {
    ConsoleEndCallback onEnd = nullptr;
    void* context = nullptr;
    DWORD patience = 0;
    HANDLE done = nullptr;
    LONG asked = 0;
};

ConsoleEnd& consoleEnd() {
    static ConsoleEnd state;
    return state;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    ConsoleEnd& state = consoleEnd();
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: break;
        default: return FALSE;
    }
    // After removal the event is passed on to the next handler.
    if (!state.onEnd) return FALSE;
    // The first event asks; later ones only wait for the same end.
    if (InterlockedExchange(&state.asked, 1) == 0) state.onEnd(state.context, event);
    if (state.done) WaitForSingleObject(state.done, state.patience);
    return TRUE;
}

}  // namespace

bool processRuns(unsigned long processId) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) {
        // One that exists but is not ours to open still runs.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    // A zero wait just looks: a process handle is signalled once the process has ended, so a
    // timeout means it runs.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

bool endsSession(const void* message) {
    const MSG* msg = static_cast<const MSG*>(message);
    return msg && msg->message == WM_ENDSESSION && msg->wParam != FALSE;
}

bool installConsoleEndHandler(ConsoleEndCallback onEnd, void* context, unsigned long patienceMs) {
    ConsoleEnd& state = consoleEnd();
    // Manual reset: once set, it frees all waiting handler threads, and stays set until the next
    // install.
    if (!state.done) state.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    state.onEnd = onEnd;
    state.context = context;
    state.patience = patienceMs;
    // Makes a repeated install start afresh: the next event asks again and an earlier end no
    // longer counts.
    InterlockedExchange(&state.asked, 0);
    if (state.done) ResetEvent(state.done);
    return SetConsoleCtrlHandler(onConsoleEvent, TRUE) != FALSE;
}

void consoleEndDone() {
    ConsoleEnd& state = consoleEnd();
    if (state.done) SetEvent(state.done);
}

void removeConsoleEndHandler() {
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    ConsoleEnd& state = consoleEnd();
    state.onEnd = nullptr;
    state.context = nullptr;
}

}  // namespace desktop_platform
