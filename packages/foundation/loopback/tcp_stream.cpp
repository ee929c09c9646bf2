/*
 * Drives one accepted TCP descriptor from the Qt event loop, with non-blocking reads and a
 * buffered output queue. The platform helpers reduce recv and send to a byte count, kWouldBlock or
 * kFailed, so the class methods need no platform branches. Bytes to send join out_, and flush()
 * works through them from sent_ until the queue is empty or the socket is full; in the latter case
 * the write notifier calls it again. A negative descriptor_ marks a closed stream.
 */
#include "foundation/loopback/tcp_stream.h"

#include <algorithm>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace foundation {

namespace {

// Both values are negative, so they cannot be mistaken for a byte count or for the 0 that recv
// returns at the end of input.
constexpr qsizetype kWouldBlock = -1;
constexpr qsizetype kFailed = -2;

#ifdef Q_OS_WIN
SOCKET native(qintptr d) { return static_cast<SOCKET>(d); }

void prepare(qintptr d) {
    u_long nonBlocking = 1;
    ::ioctlsocket(native(d), FIONBIO, &nonBlocking);
    const BOOL noDelay = TRUE;
    ::setsockopt(native(d), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
}

qsizetype receive(qintptr d, char* into, qsizetype max) {
    // Winsock takes the length as an int, so one call is capped at 1 << 30 bytes; the returned
    // count tells the caller how much really moved.
    const int n = ::recv(native(d), into, static_cast<int>(std::min<qsizetype>(max, 1 << 30)), 0);
    if (n >= 0) return n;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : kFailed;
}

qsizetype sendSome(qintptr d, const char* from, qsizetype count) {
    const int n = ::send(native(d), from, static_cast<int>(std::min<qsizetype>(count, 1 << 30)), 0);
    if (n >= 0) return n;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : kFailed;
}

void endOutput(qintptr d) { ::shutdown(native(d), SD_SEND); }
void closeNative(qintptr d) { ::closesocket(native(d)); }
#else
void prepare(qintptr d) {
    const int fd = static_cast<int>(d);
    // F_SETFL replaces the whole flag set, so the current flags are read first and O_NONBLOCK is
    // added to them.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
}

// EWOULDBLOCK is EAGAIN on Linux; some systems give it a value of its own.
bool wouldBlock(int error) {
#if EWOULDBLOCK != EAGAIN
    if (error == EWOULDBLOCK) return true;
#endif
    return error == EAGAIN;
}

qsizetype receive(qintptr d, char* into, qsizetype max) {
    for (;;) {
        const ssize_t n = ::recv(static_cast<int>(d), into, static_cast<size_t>(max), 0);
        if (n >= 0) return n;
        // A signal interrupted the call before any byte moved, so it is repeated rather than
        // reported as a failure.
        if (errno == EINTR) continue;
        return wouldBlock(errno) ? kWouldBlock : kFailed;
    }
}

qsizetype sendSome(qintptr d, const char* from, qsizetype count) {
    for (;;) {
        // No SIGPIPE when the peer has gone: the error comes back instead.
        const ssize_t n = ::send(static_cast<int>(d), from, static_cast<size_t>(count), MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        return wouldBlock(errno) ? kWouldBlock : kFailed;
    }
}

void endOutput(qintptr d) { ::shutdown(static_cast<int>(d), SHUT_WR); }
void closeNative(qintptr d) { ::close(static_cast<int>(d)); }
#endif

}  // namespace

TcpStream::TcpStream(qintptr descriptor, QObject* parent) : QObject(parent), descriptor_(descriptor) {
    prepare(descriptor_);
    readNotifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    writeNotifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Write, this);
    // A socket is writable nearly all the time, so this notifier would fire without pause if left
    // on. flush() enables it only while bytes are left over.
    writeNotifier_->setEnabled(false);
    connect(readNotifier_, &QSocketNotifier::activated, this, [this] {
        if (onReadable_) onReadable_();
    });
    connect(writeNotifier_, &QSocketNotifier::activated, this, [this] {
        if (!flush()) {
            emit failed();
            return;
        }
        emit drained();
    });
}

TcpStream::~TcpStream() { close(); }

TcpStream::Read TcpStream::readInto(QByteArray& into, qsizetype max) {
    if (descriptor_ < 0) return Read::Failed;
    const qsizetype before = into.size();
    // recv writes straight into the grown tail, which is then cut to what arrived. With 100 bytes
    // held, max 4096 and 20 received, the size goes 100, 4196, 120. A negative n counts as 0, so
    // the earlier content comes back unchanged.
    into.resize(before + max);
    const qsizetype n = receive(descriptor_, into.data() + before, max);
    into.resize(before + std::max<qsizetype>(n, 0));
    if (n > 0) return Read::Data;
    // Zero means that the peer ended its output, provided `max` is above 0. The stream stays open,
    // so an answer can still be written.
    if (n == 0) return Read::End;
    return n == kWouldBlock ? Read::Later : Read::Failed;
}

bool TcpStream::write(const QByteArray& bytes) {
    if (descriptor_ < 0) return false;
    out_ += bytes;
    return flush();
}

void TcpStream::finishWriting() {
    // The flag outlives this call: if the socket is full now, the later flush() that empties the
    // queue ends the output.
    finishWhenSent_ = true;
    flush();
}

bool TcpStream::flush() {
    if (descriptor_ < 0) return false;
    while (sent_ < out_.size()) {
        const qsizetype n = sendSome(descriptor_, out_.constData() + sent_, out_.size() - sent_);
        if (n == kWouldBlock) {
            writeNotifier_->setEnabled(true);
            return true;
        }
        if (n < 0) {
            close();
            return false;
        }
        // A partial send only moves the offset. Of 10 queued bytes with 4 taken, the next round
        // sends 6 from offset 4.
        sent_ += n;
    }
    out_.clear();
    sent_ = 0;
    writeNotifier_->setEnabled(false);
    // flush() can run again on an empty queue; writeFinished_ keeps the shutdown to a single call.
    if (finishWhenSent_ && !writeFinished_) {
        writeFinished_ = true;
        endOutput(descriptor_);
    }
    return true;
}

void TcpStream::setReading(bool on) {
    // The notifier is null after close(), so a late call does nothing.
    if (readNotifier_ && readNotifier_->isEnabled() != on) readNotifier_->setEnabled(on);
}

void TcpStream::close() {
    if (descriptor_ < 0) return;
    // The notifiers stop watching before the descriptor goes; they may be mid-signal, so
    // they are deleted later.
    for (QSocketNotifier* notifier : {readNotifier_, writeNotifier_}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    readNotifier_ = nullptr;
    writeNotifier_ = nullptr;
    closeNative(descriptor_);
    descriptor_ = -1;
    out_.clear();
    sent_ = 0;
}

}  // namespace foundation
