#pragma once

// Windows toast notifications for an unpackaged desktop program, behind plain C++ types (no
// Windows header here, so the Qt side can include it as it is).

#include "desktop_platform/common/launch_arguments.h"
#include "desktop_platform/common/toast_xml.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace desktop_platform {

class ToastClasses;

// What a toast call came to: success, or the step that failed with its HRESULT.
struct ToastOutcome {
    bool ok = false;
    std::string step;
    long code = 0;
    // "step failed (0x80040154)", or "ok".
    std::string text() const;
};

// The start of this process, as far as toasts tell: whether the notification platform started
// it for a clicked toast, and that click once it has arrived.
struct ToastLaunch {
    bool byToast = false;
    std::optional<ToastActivationArgument> activation;
};

struct WindowsToastOptions {
    // Where the runtime classes come from; none for the system's own.
    std::shared_ptr<ToastClasses> classes;
    // Whether this process was started for a toast; none to read it from the command line.
    std::optional<bool> startedByToast;
    // Whether to register the activator; without it clicks come through each toast's event.
    bool activator = true;
};

class WindowsToasts {
public:
    // Told of every click on a toast of this application (the body or a button), with the
    // payload; never of arguments this program did not write. May be called on any thread.
    using ActivationHandler = std::function<void(const ToastActivationArgument&)>;

    explicit WindowsToasts(WindowsToastOptions options = {});
    ~WindowsToasts();
    WindowsToasts(const WindowsToasts&) = delete;
    WindowsToasts& operator=(const WindowsToasts&) = delete;

    // Registers the application with the notification platform (its user model id under the
    // current user's classes with its display name and activator, the activator's class with
    // the command that starts this program for a toast clicked after it ended), registers the
    // activator in this process and makes the notifier. Nothing is written before the runtime
    // has shown that it offers toasts. `activationGuid` is 36 characters without braces.
    ToastOutcome initialise(const std::string& appName, const std::string& appUserModelId,
                            const std::string& activationGuid, ActivationHandler onActivation);
    // One toast; a later one with the same id replaces it on screen and in the action centre.
    ToastOutcome show(std::uint32_t id, const std::string& title, const std::string& body,
                      const std::vector<ToastXmlButton>& buttons, const std::string& payload);
    // Whether a toast started this process and its click: the click is waited for up to
    // `waitMilliseconds` (COM calls are served meanwhile). Asked once; a click that arrives
    // later goes to the handler like any other.
    ToastLaunch launchDetails(unsigned waitMilliseconds);

    bool ready() const;
    // Whether clicks come through the registered activator; otherwise through each toast's own
    // activated event, which works only while this process runs.
    bool activatorRegistered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace desktop_platform
