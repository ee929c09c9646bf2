#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

#include <functional>

namespace foundation {

// An accepted TCP connection on its native descriptor. Unlike QTcpSocket it tells the end of
// the peer's input apart from the end of the connection, so a client that half-closes after
// its request can still be answered.
class TcpStream : public QObject {
    Q_OBJECT
public:
    // Takes the descriptor over: non-blocking, without the small-write delay, closed with this.
    explicit TcpStream(qintptr descriptor, QObject* parent = nullptr);
    ~TcpStream() override;

    enum class Read { Data, Later, End, Failed };
    // Appends at most `max` bytes of what has arrived to `into`.
    Read readInto(QByteArray& into, qsizetype max);

    // Queues the bytes and sends what the socket takes at once; the rest follows as it drains.
    // False once the connection has failed.
    bool write(const QByteArray& bytes);
    qsizetype bytesToWrite() const { return out_.size() - sent_; }
    // Sends the end of output once everything queued has gone.
    void finishWriting();

    // Read notifications, on while the connection wants input.
    void setReading(bool on);
    // Called when input has arrived, straight from the notifier rather than through a signal
    // of this stream's: every request comes this way.
    void setOnReadable(std::function<void()> onReadable) { onReadable_ = std::move(onReadable); }
    bool isOpen() const { return descriptor_ >= 0; }
    void close();

signals:
    // Some queued bytes went out; bytesToWrite() may now be 0.
    void drained();
    // A send failed (the peer reset the connection); the stream is closed.
    void failed();

private:
    bool flush();

    qintptr descriptor_ = -1;
    std::function<void()> onReadable_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QByteArray out_;
    qsizetype sent_ = 0;
    bool finishWhenSent_ = false;
    bool writeFinished_ = false;
};

}  // namespace foundation
