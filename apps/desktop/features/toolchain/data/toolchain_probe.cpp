#include "features/toolchain/data/toolchain_probe.h"

#include "features/toolchain/data/tunnel_command.h"

#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>

namespace vepra {

ToolchainProbe::ToolchainProbe(ProcessRunner& runner, ToolchainProbeSettings settings)
    : runner_(runner), settings_(settings) {}

std::optional<QString> ToolchainProbe::firstVersion(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("\\d+(\\.\\d+)+"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(0);
}

QCoro::Task<ToolchainStatus> ToolchainProbe::check() {
    // All three start before the first is awaited, so they run side by side.
    const QStringList pythonArgs{QStringLiteral("--version")};
    const QStringList toolArgs{QStringLiteral("version")};
    auto python = probe(whichPython(), pythonArgs, true);
    auto pmd3 = probe(which(QStringLiteral("pymobiledevice3")), toolArgs, false);
    auto adb = probe(which(QStringLiteral("adb")), toolArgs, false);
    ToolchainStatus status;
    status.python = co_await std::move(python);
    status.pymobiledevice3 = co_await std::move(pmd3);
    status.adb = co_await std::move(adb);
    status.tunnelRunning = co_await tunnelRunning();
    co_return status;
}

QCoro::Task<ToolInfo> ToolchainProbe::probe(std::optional<QString> path, QStringList arguments, bool searchStderr) {
    if (!path) co_return ToolInfo{};
    const std::optional<ProcessResult> result = co_await safeRun(*path, arguments);
    if (!result) co_return ToolInfo{path, std::nullopt};
    const QString text = searchStderr ? result->stdoutText + result->stderrText : result->stdoutText;
    co_return ToolInfo{path, firstVersion(text)};
}

QCoro::Task<std::optional<ProcessResult>> ToolchainProbe::safeRun(QString executable, QStringList arguments) {
    try {
        co_return co_await runner_.run(executable, arguments, settings_.toolTimeout);
    } catch (const ProcessStartException&) {
    } catch (const ProcessTimeoutException&) {
    }
    co_return std::nullopt;
}

QCoro::Task<bool> ToolchainProbe::tunnelRunning() {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), settings_.tunnelPort);
    // A refusal ends the wait at once; only a silent peer uses up the time limit.
    QDeadlineTimer deadline(settings_.tunnelTimeout);
    while (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState &&
           !deadline.hasExpired()) {
        co_await qCoro(&socket, &QAbstractSocket::stateChanged, std::chrono::milliseconds(deadline.remainingTime()));
    }
    const bool connected = socket.state() == QAbstractSocket::ConnectedState;
    socket.abort();
    co_return connected;
}

QCoro::Task<ProcessResult> ToolchainProbe::startTunnel() {
    const QString tool = which(QStringLiteral("pymobiledevice3")).value_or(QStringLiteral("pymobiledevice3"));
    const CommandLine command = tunnelStartCommand(tool, currentHostPlatform(), systemWindowsFolder());
    co_return co_await runner_.run(command.program, command.arguments);
}

QCoro::Task<ProcessResult> ToolchainProbe::installPymobiledevice3() {
    const QString python = whichPython().value_or(pythonFallbackName());
    const QStringList arguments{QStringLiteral("-m"),     QStringLiteral("pip"),     QStringLiteral("install"),
                                QStringLiteral("--user"), QStringLiteral("--upgrade"), QStringLiteral("pymobiledevice3")};
    co_return co_await runner_.run(python, arguments);
}

}  // namespace vepra
