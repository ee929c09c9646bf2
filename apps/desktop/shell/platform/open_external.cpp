#include "shell/platform/open_external.h"

#include "foundation/core/errors.h"

#include <QDesktopServices>
#include <QTextStream>
#include <QUrl>

#include <QCoro/QCoroProcess>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>

namespace vepra {

QCoro::Task<void> SystemExternalOpener::open(QString address) {
#ifdef Q_OS_WIN
    // One argument each, no shell: the address cannot become part of a command.
    QProcess process;
    process.setProgram(QStringLiteral("rundll32"));
    process.setArguments({QStringLiteral("url.dll,FileProtocolHandler"), address});
    auto started = qCoro(process).start();
    if (!co_await std::move(started)) {
        throw foundation::StateError(QStringLiteral("Could not start rundll32: ") + process.errorString());
    }
    auto finished = qCoro(process).waitForFinished(-1);
    co_await std::move(finished);
#else
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode))) {
            throw foundation::StateError(QStringLiteral("No handler opened the web address"));
        }
        co_return;
    }
    // xdg-open tells by its exit status whether a browser took the address (Qt's own call only
    // tells that xdg-open started). One still running after a while holds the browser it started.
    QPointer<QProcess> process = new QProcess();
    process->setProgram(xdgOpen);
    process->setArguments({address});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto started = qCoro(process.data()).start();
    const bool running = co_await std::move(started);
    if (!process) co_return;
    if (!running) {
        const QString why = process->errorString();
        process->deleteLater();
        throw foundation::StateError(QStringLiteral("Could not start xdg-open: ") + why);
    }
    auto finished = qCoro(process.data()).waitForFinished(std::chrono::seconds(10));
    const bool ended = co_await std::move(finished);
    if (!process) co_return;
    if (!ended) {
        // Left to end on its own; never killed, or the browser might go with it.
        QObject::connect(process.data(), &QProcess::finished, process.data(), &QObject::deleteLater);
        co_return;
    }
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    const int code = process->exitCode();
    process->deleteLater();
    if (!opened) throw foundation::StateError(QStringLiteral("xdg-open found no browser (exit %1)").arg(code));
#endif
}

std::optional<QString> refusedWebAddress(const QString& address) {
    if (address.size() > 2048) return QStringLiteral("longer than 2048 characters");
    for (QChar c : address) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
            return QStringLiteral("it holds a blank or a control character");
        }
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) return QStringLiteral("not a valid address");
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return QStringLiteral("not http or https");
    if (url.host().isEmpty()) return QStringLiteral("no host");
    return std::nullopt;
}

QCoro::Task<void> openExternal(ExternalOpener& opener, QString address) {
    if (auto why = refusedWebAddress(address)) {
        QTextStream(stderr) << "Vepra: not opening a link (" << *why << ")\n";
        co_return;
    }
    auto opened = opener.open(std::move(address));
    co_await std::move(opened);
}

}  // namespace vepra
