#pragma once

#include <QtGlobal>

namespace testing_support {

// A port on 127.0.0.1 whose accept queue is already full, so a new connection never completes:
// the way to make connecting itself time out without leaving the machine. POSIX only.
class StalledListener {
public:
    StalledListener();
    ~StalledListener();
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;

    bool ok() const { return port_ != 0; }
    quint16 port() const { return port_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    quint16 port_ = 0;
};

}  // namespace testing_support
