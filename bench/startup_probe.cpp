// One start of a window for the start-up benchmark: `--blank` shows an empty Qt Widgets window
// of the application's size, `--app` the application itself. It prints "exposed" once the first
// frame is on screen, then, after a second of idling, "rss <kB>" and ends.
#include "app/root/main_window.h"
#include "app/root/prepare_app.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace {

long rssKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Reports the first expose of the window, after the frame it brings has been painted.
class ExposeWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!done_ && event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            done_ = true;
            QTimer::singleShot(0, [] {
                QTextStream(stdout) << "exposed" << Qt::endl;
                QTimer::singleShot(1000, [] {
                    QTextStream(stdout) << "rss " << rssKilobytes() << Qt::endl;
                    QCoreApplication::quit();
                });
            });
        }
        return false;
    }

private:
    bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vepra"));
    const bool blank = app.arguments().contains(QStringLiteral("--blank"));
    std::unique_ptr<QWidget> blankWindow;
    vepra::PreparedApp run;
    QWidget* window = nullptr;
    if (blank) {
        blankWindow = std::make_unique<QWidget>();
        blankWindow->resize(1280, 720);
        window = blankWindow.get();
    } else {
        run = vepra::prepareApp();
        window = run.window.get();
    }
    ExposeWatch watch;
    window->winId();  // makes the native window so its events can be watched
    window->windowHandle()->installEventFilter(&watch);
    window->show();
    return app.exec();
}
