/*
 * Carries termination signals from a signal handler into the Qt event loop through a pipe whose
 * ends are shared by the whole process. install creates the pipe and its notifier before it sets
 * the handlers, so a handler has somewhere to write from its first call. On Windows install just
 * returns false.
 */
#include "termination_signals.h"

#ifndef Q_OS_WIN
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vepra {

#ifndef Q_OS_WIN
namespace {

int pipeEnds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int number) {
    // write can change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing else is safe here; a full pipe already holds a request.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool TerminationSignals::install() {
    if (notifier_) return true;
    // Non-blocking ends keep the handler from hanging on a full pipe and let the notifier's read
    // loop stop once the pipe is empty.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(pipeEnds[0], &byte, 1) == 1) emit requested(byte);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool all = true;
    for (int number : kSignals) {
        struct sigaction before {};
        if (::sigaction(number, nullptr, &before) != 0) {
            all = false;
            continue;
        }
        // A signal the starter chose to ignore (nohup's SIGHUP) stays ignored.
        if (before.sa_handler == SIG_IGN) continue;
        all = ::sigaction(number, &action, nullptr) == 0 && all;
    }
    return all;
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_) return;
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int number : kSignals) {
        struct sigaction now {};
        // Only signals still pointing at onSignal return to the default; ignored ones and handlers
        // set later by others stay.
        if (::sigaction(number, nullptr, &now) == 0 && now.sa_handler == onSignal)
            ::sigaction(number, &standard, nullptr);
    }
}
#else
bool TerminationSignals::install() { return false; }
TerminationSignals::~TerminationSignals() = default;
#endif

}  // namespace vepra
