#pragma once

#include <QObject>

#include <exception>
#include <utility>

class QEvent;

namespace morvek_trace {

// The hooks that catch what escaped everything else. Each reports straight to the reporter
// (no scrubbing) and does nothing before the reporter runs.

// A terminate handler and a chained Qt message handler for fatal messages. The process ends
// right after, so each keeps its report in the offline store and marks the session crashed on
// disk; the next start sends both. Installing twice changes nothing.
void installProcessHooks();

// An exception thrown from an event handler, caught by ReportingApplication. Never throws.
void reportEventHandlerFailure(QObject* receiver, QEvent* event, std::exception_ptr failure) noexcept;

// A background thread's failure that nobody awaits, carried to the reporter on the event loop.
// Any thread; never throws.
void postWorkerFailure(std::exception_ptr failure) noexcept;

// Runs `work` on the calling (background) thread; whatever it throws goes to postWorkerFailure
// instead of ending the process.
template <class Work>
void runGuarded(Work&& work) noexcept {
    try {
        std::forward<Work>(work)();
    } catch (...) {
        postWorkerFailure(std::current_exception());
    }
}

// The application object with every hook in one: exceptions thrown from event handlers are
// reported and stop here instead of unwinding into the event loop, and constructing it installs
// the process hooks. `main` creates `ReportingApplication<QApplication> app(argc, argv);`.
template <class Application>
class ReportingApplication : public Application {
public:
    ReportingApplication(int& argc, char** argv) : Application(argc, argv) { installProcessHooks(); }

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return Application::notify(receiver, event);
        } catch (...) {
            reportEventHandlerFailure(receiver, event, std::current_exception());
            return false;
        }
    }
};

}  // namespace morvek_trace
