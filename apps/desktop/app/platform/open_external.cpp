/*
 * Hands a web address to the system's browser after a check: openExternal asks refusedWebAddress
 * first and reaches the opener only when no reason for refusal comes back. A refused address ends
 * with a line on stderr, while a launch that fails in SystemExternalOpener is thrown as a
 * StateError to whoever awaits.
 */
#include "app/platform/open_external.h"

#include "foundation/core/errors.h"

#include <QDesktopServices>
#include <QTextStream>
#include <QUrl>

#ifdef Q_OS_WIN
#include <QCoro/QCoroProcess>
#include <QProcess>
#endif

namespace vepra {

QCoro::Task<void> SystemExternalOpener::open(QString address) {
#ifdef Q_OS_WIN
    // One argument each, no shell: the address cannot become part of a command.
    QProcess process;
    process.setProgram(QStringLiteral("rundll32"));
    process.setArguments({QStringLiteral("url.dll,FileProtocolHandler"), address});
    auto started = qCoro(process).start();
    if (!co_await std::move(started)) {
        throw route_core::StateError(QStringLiteral("Could not start rundll32: ") + process.errorString());
    }
    // No time limit. The process object lives in this coroutine, and destroying it while the
    // helper still runs would kill the helper.
    auto finished = qCoro(process).waitForFinished(-1);
    co_await std::move(finished);
#else
    if (!QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode))) {
        throw route_core::StateError(QStringLiteral("No handler opened the web address"));
    }
    co_return;
#endif
}

std::optional<QString> refusedWebAddress(const QString& address) {
    if (address.size() > 2048) return QStringLiteral("longer than 2048 characters");
    // Looked for in the raw text, before any parsing, so a line break or an invisible format
    // character is refused wherever it stands.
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
        // Prints the reason, not the address.
        QTextStream(stderr) << "Vepra: not opening a link (" << *why << ")\n";
        co_return;
    }
    auto opened = opener.open(std::move(address));
    co_await std::move(opened);
}

}  // namespace vepra
