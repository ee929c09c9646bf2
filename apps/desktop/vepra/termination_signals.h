#pragma once

#include <QObject>

class QSocketNotifier;

namespace vepra {

// SIGTERM, SIGINT and SIGHUP (the session ending, a terminal's Ctrl+C or hang-up, `kill`) as
// requests to end the program in order. The signal handler only writes the signal's number to a
// pipe; the event loop reads it and emits `requested`. Nothing on Windows, where console events
// and the session's end come another way.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // One per process; false when the pipe or a handler could not be set up.
    bool install();
    ~TerminationSignals() override;

signals:
    void requested(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vepra
