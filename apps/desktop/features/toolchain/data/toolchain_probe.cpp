/*
 * Reports which tools are installed and their versions, and controls the tunnel service and the
 * private pymobiledevice3 install. Tools run through the shared process runner, while the tunnel
 * service is asked over a plain loopback socket with hand-written HTTP. The work is done in
 * coroutines that can outlast the probe, so they copy what they need before waiting, and look at
 * the shared alive flag before touching members again. A check collects the tools first and asks
 * the tunnel last; an install goes through the same Python search as a check.
 */
#include "features/toolchain/data/toolchain_probe.h"

#include "failures/toolchain_failures.h"
#include "features/common/data/signal_wait.h"
#include "features/toolchain/data/pmd3.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>

namespace vepra {
namespace {

// Shaped like a failed command, with exit code 1 and the sentence as its standard error, so a
// caller handles a refusal and a failed run in the same way.
ProcessResult refusal(const QString& sentence) { return ProcessResult{1, QString(), sentence}; }

QString noPythonSentence() { return failures::noPython(currentHostPlatform() == HostPlatform::windows); }

// Connects to the tunnel service on this computer. A refusal ends the wait at once; only a silent
// peer uses up the time limit. An unconnected socket is aborted.
QCoro::Task<bool> connectToService(QTcpSocket& socket, quint16 port, std::chrono::milliseconds timeout) {
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    QDeadlineTimer deadline(timeout);
    // Looking up and connecting are passing states, so each change only wakes the loop to look
    // again. The time left is worked out anew each turn, so several changes cannot stretch the
    // limit.
    while (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState &&
           !deadline.hasExpired()) {
        SignalWait changed(&socket, &QAbstractSocket::stateChanged,
                           std::chrono::milliseconds(deadline.remainingTime()));
        co_await changed;
    }
    if (socket.state() == QAbstractSocket::ConnectedState) co_return true;
    socket.abort();
    co_return false;
}

}  // namespace

QString pinnedPymobiledevice3() { return QStringLiteral(VEPRA_PMD3_PIN); }

ToolchainProbe::ToolchainProbe(ProcessRunner& runner, ToolchainProbeSettings settings, Pmd3Locator locator)
    : runner_(runner), settings_(std::move(settings)), locator_(std::move(locator)) {}

// Waiting coroutines hold their own share of the flag, so they can still read it after the probe
// is gone.
ToolchainProbe::~ToolchainProbe() { *alive_ = false; }

std::optional<QString> ToolchainProbe::firstVersion(const QString& text) {
    // At least one dot is required, so a lone number is passed over: "Android Debug Bridge version
    // 1.0.41" gives "1.0.41". The first match wins when the text holds several.
    static const QRegularExpression pattern(QStringLiteral("\\d+(\\.\\d+)+"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(0);
}

QCoro::Task<ToolchainStatus> ToolchainProbe::check() {
    // All three start before the first is awaited, so they run side by side.
    const QStringList toolArgs = Pmd3::version();
    auto python = findPython();
    auto pmd3 = probe(locator_.find(), toolArgs);
    const std::optional<QString> adbPath = which(QStringLiteral("adb"));
    auto adb = probe(adbPath ? std::optional<ToolCommand>(ToolCommand{*adbPath, {}, false}) : std::nullopt, toolArgs);
    ToolchainStatus status;
    // The tools answer after this probe may have gone; nothing of it is touched then.
    const std::shared_ptr<bool> alive = alive_;
    const PythonSearch found = co_await std::move(python);
    if (!*alive) co_return status;
    if (found.install) {
        status.python = ToolInfo{found.install->executable, found.install->version};
    } else if (found.foundPath) {
        // A launcher is there but none gave a usable answer: shown as found, without a version.
        status.python = ToolInfo{found.foundPath, std::nullopt};
    }
    // The alias is reported only when no other Python was found, since otherwise it does not
    // matter.
    status.pythonIsStoreAlias = !status.python.found() && found.sawStoreAlias;
    status.pymobiledevice3 = co_await std::move(pmd3);
    if (!*alive) co_return status;
    status.pymobiledevice3IsPrivate = status.pymobiledevice3.found() && locator_.hasPrivateInstall();
    status.adb = co_await std::move(adb);
    if (!*alive) co_return status;
    // From here on only local values are used after the wait, so the flag needs no further look.
    auto asking = tunnelListing();
    const TunnelListing listing = co_await std::move(asking);
    status.tunnelRunning = listing.answers;
    status.tunnelDevices = listing.devices;
    co_return status;
}

// Goes through the launchers one at a time and stops at the first supported interpreter. The
// result also keeps the first path tried and whether a Store alias was met, so a caller can tell
// "none", "only the alias" and "found but silent" apart.
QCoro::Task<PythonSearch> ToolchainProbe::findPython() {
    PythonSearch search;
    const std::shared_ptr<bool> alive = alive_;
    for (const PythonCandidate& candidate : pythonCandidates()) {
        if (!*alive) break;
        if (isStoreAlias(candidate.path)) {
            search.sawStoreAlias = true;
            continue;
        }
        if (!search.foundPath) search.foundPath = candidate.path;
        const QStringList arguments = candidate.leading + QStringList{QStringLiteral("-c"), pythonQueryScript()};
        auto running = safeRun(candidate.path, arguments);
        const std::optional<ProcessResult> result = co_await std::move(running);
        if (!result) continue;
        const std::optional<PythonInstall> answer = parsePythonAnswer(result->stdoutText);
        if (!answer) continue;
        // A launcher outside the Store's folder can still lead to the Store's Python, which shows
        // only in the path the interpreter reports.
        if (isStoreAlias(answer->executable)) {
            search.sawStoreAlias = true;
            continue;
        }
        // An unsupported install gives way to the next answer: `python` at 3.8 is replaced by `py
        // -3` at 3.12. If none is supported the last answer stays, so the install step can name
        // its version as too old.
        if (!search.install || !isSupportedPython(search.install->version)) search.install = answer;
        if (isSupportedPython(answer->version)) break;
    }
    co_return search;
}

QCoro::Task<ToolInfo> ToolchainProbe::probe(std::optional<ToolCommand> tool, QStringList arguments) {
    if (!tool) co_return ToolInfo{};
    auto running = safeRun(tool->program, tool->arguments(arguments));
    const std::optional<ProcessResult> result = co_await std::move(running);
    // A tool that could not start or ran out of time keeps its path but has no version. The exit
    // code is not looked at either way.
    if (!result) co_return ToolInfo{tool->program, std::nullopt};
    co_return ToolInfo{tool->program, firstVersion(result->stdoutText)};
}

// Turns the two expected failures, no start and no end in time, into an empty result, so one
// broken tool does not spoil the whole check. Any other exception passes through.
QCoro::Task<std::optional<ProcessResult>> ToolchainProbe::safeRun(QString executable, QStringList arguments) {
    try {
        auto running = runner_.run(executable, arguments, settings_.toolTimeout);
        co_return co_await std::move(running);
    } catch (const ProcessStartException&) {
    } catch (const ProcessTimeoutException&) {
    }
    co_return std::nullopt;
}

// None means the text was no JSON object, while an empty list means a valid listing without
// tunnels. For example {"A":[{}],"B":[]} gives only A.
std::optional<QStringList> ToolchainProbe::parseTunnelListing(const QByteArray& json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) return std::nullopt;
    QStringList devices;
    const QJsonObject listing = doc.object();
    for (auto it = listing.begin(); it != listing.end(); ++it) {
        // A phone with no tunnel left is listed with none.
        if (it.value().isArray() && !it.value().toArray().isEmpty()) devices << it.key();
    }
    return devices;
}

QCoro::Task<bool> ToolchainProbe::shutdownTunnel() {
    // Copied because the probe may be gone by the time a wait ends; the rest of this coroutine
    // uses only the copy and its own socket.
    const ToolchainProbeSettings settings = settings_;
    QTcpSocket socket;
    auto connected = connectToService(socket, settings.tunnelPort, settings.tunnelTimeout);
    if (!co_await std::move(connected)) co_return false;
    socket.write(QByteArrayLiteral("GET /shutdown HTTP/1.1\r\nHost: 127.0.0.1:") +
                 QByteArray::number(settings.tunnelPort) + QByteArrayLiteral("\r\nConnection: close\r\n\r\n"));
    // The service answers, then stops; the status line is all that is read.
    QByteArray answer;
    QDeadlineTimer answering(settings.tunnelAnswerTimeout);
    while (!answering.hasExpired() && !answer.contains("\r\n")) {
        answer += socket.readAll();
        if (answer.contains("\r\n") || socket.state() != QAbstractSocket::ConnectedState) break;
        const auto slice = std::min<qint64>(answering.remainingTime(), 50);
        SignalWait arrived(&socket, &QIODevice::readyRead, std::chrono::milliseconds(slice));
        co_await arrived;
    }
    // Picks up bytes that came in between the last read and the end of the loop.
    answer += socket.readAll();
    socket.abort();
    const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
    // "HTTP/1.1 200 OK" splits into three parts and the second is the code. The size is tested
    // first, so a malformed line gives false instead of an index out of range.
    co_return statusLine.size() >= 2 && statusLine[0].startsWith("HTTP/1.") && statusLine[1] == "200";
}

QCoro::Task<TunnelListing> ToolchainProbe::tunnelListing() {
    TunnelListing listing;
    const ToolchainProbeSettings settings = settings_;
    QTcpSocket socket;
    auto connected = connectToService(socket, settings.tunnelPort, settings.tunnelTimeout);
    if (!co_await std::move(connected)) co_return listing;
    // Set as soon as the connection stands: a service that then answers late, badly or with an
    // error still counts as running, only with no devices.
    listing.answers = true;
    socket.write(QByteArrayLiteral("GET / HTTP/1.1\r\nHost: 127.0.0.1:") + QByteArray::number(settings.tunnelPort) +
                 QByteArrayLiteral("\r\nAccept: application/json\r\nConnection: close\r\n\r\n"));
    // The service closes the connection after its answer.
    QByteArray answer;
    QDeadlineTimer answering(settings.tunnelAnswerTimeout);
    // One mebibyte. It is tested between reads, so it ends the loop against an endless answer but
    // does not cut the bytes already read.
    constexpr qsizetype kMaxAnswer = 1 << 20;
    while (!answering.hasExpired() && answer.size() < kMaxAnswer) {
        answer += socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState) break;
        // The close may come without more data: the wait is short, and the state is looked at again.
        const auto slice = std::min<qint64>(answering.remainingTime(), 50);
        SignalWait arrived(&socket, &QIODevice::readyRead, std::chrono::milliseconds(slice));
        co_await arrived;
    }
    answer += socket.readAll();
    socket.abort();
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.") || headerEnd < 0) co_return listing;
    const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
    if (statusLine.size() < 2 || statusLine[1] != "200") co_return listing;
    QByteArray body = answer.mid(headerEnd + 4);
    // Lowered first because HTTP header names may come in either case. Only the part before the
    // blank line is searched, so the body cannot match.
    if (answer.left(headerEnd).toLower().contains("transfer-encoding: chunked")) {
        // One chunk is all a listing takes; read the size line and that many bytes.
        const qsizetype sizeEnd = body.indexOf("\r\n");
        bool ok = false;
        // The size is hexadecimal: a line "1a" means the next 26 bytes are the body, and what
        // follows them is left out. An unreadable or absent size gives an empty body, and so no
        // devices.
        const qsizetype size = sizeEnd < 0 ? 0 : body.left(sizeEnd).trimmed().toLongLong(&ok, 16);
        body = ok ? body.mid(sizeEnd + 2, size) : QByteArray();
    }
    if (const std::optional<QStringList> devices = parseTunnelListing(body)) listing.devices = *devices;
    co_return listing;
}

QCoro::Task<ProcessResult> ToolchainProbe::startTunnel() {
    const CommandLine command =
        tunnelStartCommand(locator_.findOrBareName(), currentHostPlatform(), systemWindowsFolder(), settings_.elevator);
    // No time limit is given, so this waits until the command ends. Unlike in a check, a failure
    // to start reaches the caller as an exception.
    co_return co_await runner_.run(command.program, command.arguments);
}

// Built from the same locator answer as `startTunnel`, so the command shown to the user names the
// same tool.
QString ToolchainProbe::manualTunnelCommand() const {
    return manualTunnelCommandLine(locator_.findOrBareName(), currentHostPlatform());
}

// Checks everything that can be refused before the first command runs: an interpreter, its
// version, its venv support and a folder to write to. Then it makes the environment and installs
// the package into it, and the caller gets the result of the last step that ran.
QCoro::Task<ProcessResult> ToolchainProbe::installPymobiledevice3() {
    auto finding = findPython();
    const std::shared_ptr<bool> alive = alive_;
    const PythonSearch search = co_await std::move(finding);
    // The locator and the runner belong to a live probe, so nothing more is started; the sentence
    // is empty.
    if (!*alive) co_return refusal(QString());
    if (!search.install) {
        if (search.sawStoreAlias) {
            co_return refusal(failures::onlyStorePythonAlias());
        }
        co_return refusal(noPythonSentence());
    }
    const PythonInstall& python = *search.install;
    if (!isSupportedPython(python.version)) {
        co_return refusal(failures::pythonTooOld(python.version));
    }
    if (!python.canMakeVenv) {
        co_return refusal(failures::noVirtualEnvironment(currentHostPlatform() == HostPlatform::windows));
    }
    const QString folder = locator_.venvFolder();
    // Only the parent folders are made here; `venv` makes the last one itself.
    if (folder.isEmpty() || !QDir().mkpath(QFileInfo(folder).absolutePath())) {
        co_return refusal(failures::noDataFolderForPmd3());
    }
    // Made again over an earlier one, which keeps a working install until pip replaces it.
    const QStringList venvArgs{QStringLiteral("-m"), QStringLiteral("venv"), folder};
    // Uses the path the interpreter reported, so no launcher arguments such as `-3` are needed.
    auto making = runner_.run(python.executable, venvArgs);
    const ProcessResult made = co_await std::move(making);
    // pip needs the interpreter that this step makes, so after a failure the output of `venv` is
    // returned as the reason.
    if (made.exitCode != 0 || !*alive) co_return made;
    // The exact release is asked for, so the install does not drift to a newer one. `--no-input`
    // keeps pip from waiting for an answer to a question.
    const QStringList pipArgs{
        QStringLiteral("-m"),         QStringLiteral("pip"),
        QStringLiteral("install"),    QStringLiteral("--disable-pip-version-check"),
        QStringLiteral("--no-input"), QStringLiteral("pymobiledevice3==") + pinnedPymobiledevice3()};
    // Run with the environment's own interpreter, which makes pip install there and leave the
    // Python that was found unchanged.
    auto installing = runner_.run(Pmd3Locator::pythonIn(folder, currentHostPlatform()), pipArgs);
    co_return co_await std::move(installing);
}

}  // namespace vepra
