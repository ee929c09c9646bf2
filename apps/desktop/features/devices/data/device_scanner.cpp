#include "features/devices/data/device_scanner.h"

#include "features/common/domain/companion_app.h"
#include "features/toolchain/data/adb.h"
#include "features/toolchain/data/command_line_safety.h"
#include "features/toolchain/data/pmd3.h"
#include "features/toolchain/data/tool_log.h"

#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

namespace vepra {
namespace {

using Json = nlohmann::ordered_json;

// A present, non-null member in its text form.
std::optional<QString> textOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// Terminal colour codes ("ESC [ ... m"), which a tool may write around or after its JSON.
QString withoutColours(const QString& text) {
    static const QRegularExpression escape(QStringLiteral("\x1b\\[[0-9;]*[A-Za-z]"));
    return QString(text).remove(escape);
}

// The objects at the top level of a JSON array, each parsed on its own, so that one the parser
// refuses (a lone surrogate from a name the tool could not encode, a cut-off entry) leaves the
// others; text before the first '[' and after the array is ignored.
QList<Json> listedObjects(const QString& output) {
    const std::string text = withoutColours(output).toStdString();
    QList<Json> objects;
    const std::size_t open = text.find('[');
    if (open == std::string::npos) return objects;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    std::size_t start = std::string::npos;
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (depth++ == 0) start = i;
        } else if (c == '}' || c == ']') {
            if (depth == 0) break;  // the end of the list
            if (--depth == 0 && start != std::string::npos) {
                const Json entry = Json::parse(text.substr(start, i - start + 1), nullptr, false);
                if (!entry.is_discarded()) objects << entry;
                start = std::string::npos;
            }
        }
    }
    return objects;
}

}  // namespace

DeviceScanner::DeviceScanner(ProcessRunner& runner, DeviceScannerSettings settings, Pmd3Locator locator)
    : runner_(runner), settings_(std::move(settings)), locator_(std::move(locator)) {}

DeviceScannerSettings DeviceScanner::defaultSettings() {
    DeviceScannerSettings s;
    s.companionPackage = companionPackage();
    return s;
}

QCoro::Task<QList<Device>> DeviceScanner::scan() {
    auto ios = iphones();
    auto android = androids();
    QList<Device> devices = co_await std::move(ios);
    devices += co_await std::move(android);
    co_return devices;
}

QCoro::Task<std::optional<ProcessResult>> DeviceScanner::runResult(QString executable, QStringList arguments,
                                                                   std::chrono::milliseconds limit) {
    try {
        co_return co_await runner_.run(executable, arguments, limit);
    } catch (const ProcessStartException&) {
    } catch (const ProcessTimeoutException&) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> DeviceScanner::runOutput(QString executable, QStringList arguments,
                                                             std::chrono::milliseconds limit) {
    const std::optional<ProcessResult> result = co_await runResult(executable, arguments, limit);
    if (!result || result->exitCode != 0) co_return std::nullopt;
    co_return QString(result->stdoutText);
}

QCoro::Task<QList<Device>> DeviceScanner::iphones() {
    const std::shared_ptr<bool> alive = alive_;
    QList<Device> devices;
    const std::optional<ToolCommand> tool = locator_.find();
    if (!tool) {
        iphoneServiceFailure_.reset();
        co_return devices;
    }
    const QStringList listArgs = tool->arguments(Pmd3::listDevices());
    auto listing = runResult(tool->program, listArgs, settings_.toolTimeout);
    const std::optional<ProcessResult> result = co_await std::move(listing);
    if (!*alive) co_return {};
    iphoneServiceFailure_.reset();
    if (!result) co_return devices;
    if (result->exitCode != 0) {
        // usbmuxd (Apple's device service on Windows) is not there: no iPhone can be seen, which
        // the page says rather than showing an empty list (ConnectionFailedToUsbmuxdError).
        const std::optional<QString> failure = pmd3Failure(result->exitCode, result->stderrText);
        if (failure && failure->startsWith(QLatin1String("Failed to connect to usbmuxd socket"))) {
            iphoneServiceFailure_ = *failure;
        }
        co_return devices;
    }

    QSet<QString> seen;
    for (const Json& entry : listedObjects(result->stdoutText)) {
        if (!entry.is_object()) continue;
        const QString id = textOf(entry, "UniqueDeviceID").value_or(textOf(entry, "Identifier").value_or(QString()));
        // The first listing of a phone wins (USB before the same phone over the network).
        if (id.isEmpty() || seen.contains(id)) continue;
        seen.insert(id);
        // Anything else could end up as an option or, on Windows, be re-parsed on a command line.
        if (!isSafeUdid(id)) continue;
        Device d;
        d.id = id;
        d.name = textOf(entry, "DeviceName").value_or(QStringLiteral("iPhone"));
        d.platform = DevicePlatform::ios;
        d.osVersion = textOf(entry, "ProductVersion").value_or(QStringLiteral("?"));
        d.connection = textOf(entry, "ConnectionType") == QStringLiteral("Network") ? QStringLiteral("Wi-Fi")
                                                                                     : QStringLiteral("USB");
        devices << d;
    }
    // The phones are asked at once, each within its own limit: one waiting for a tap on Trust
    // does not hold up the others.
    std::vector<QCoro::Task<DeviceState>> checks;
    checks.reserve(static_cast<std::size_t>(devices.size()));
    for (const Device& d : devices) checks.push_back(iosState(*tool, d.id, d.osVersion));
    for (qsizetype i = 0; i < devices.size(); ++i) {
        devices[i].state = co_await std::move(checks[static_cast<std::size_t>(i)]);
        if (!*alive) co_return {};
    }
    co_return devices;
}

QCoro::Task<DeviceState> DeviceScanner::iosState(ToolCommand tool, QString udid, QString version) {
    const QStringList arguments = tool.arguments(Pmd3::developerModeStatus(udid));
    std::optional<ProcessResult> result;
    bool timedOut = false;
    try {
        auto running = runner_.run(tool.program, arguments, settings_.toolTimeout);
        result = co_await std::move(running);
    } catch (const ProcessStartException&) {
        co_return DeviceState::unknown;
    } catch (const ProcessTimeoutException& e) {
        // The tool waits without end for the Trust tap; what it printed until then says so.
        result = ProcessResult{-1, e.stdoutText(), e.stderrText()};
        timedOut = true;
    }
    const QString text = (result->stdoutText + result->stderrText).toLower();
    // An unpaired and locked phone (PasswordRequiredError, PasscodeRequiredError, or a service a
    // locked phone refused to start): unlocked, it shows the Trust prompt.
    if (text.contains(QLatin1String("password protected")) || text.contains(QLatin1String("unlock the device")) ||
        text.contains(QLatin1String("protected with a passcode"))) {
        co_return DeviceState::locked;
    }
    // "Device is not paired", "User refused to trust this computer", the prompt still waiting
    // on the phone ("waiting user pairing dialog...", which the tool logs before it waits).
    if (text.contains(QLatin1String("pair")) || text.contains(QLatin1String("trust")) ||
        text.contains(QLatin1String("waiting for user dialog approval"))) {
        co_return DeviceState::needsTrust;
    }
    if (timedOut) co_return DeviceState::unknown;
    const std::optional<QString> failure = pmd3Failure(result->exitCode, result->stderrText);
    // Developer Mode came with iOS 16; before it the phone has no such value (MissingValueError)
    // and nothing is needed.
    bool parsed = false;
    const int major = version.section(QLatin1Char('.'), 0, 0).toInt(&parsed);
    if (parsed && major > 0 && major < 16 && (!failure || *failure == QLatin1String("No such value."))) {
        co_return DeviceState::ready;
    }
    // Any other error the tool logged (an unplugged phone) leaves the phone unknown, whatever
    // the exit code.
    if (failure) co_return DeviceState::unknown;
    co_return text.contains(QLatin1String("true")) ? DeviceState::ready : DeviceState::developerModeOff;
}

QCoro::Task<QList<Device>> DeviceScanner::androids() {
    const std::shared_ptr<bool> alive = alive_;
    QList<Device> devices;
    const std::optional<QString> adb = which(QStringLiteral("adb"));
    if (!adb) co_return devices;
    const QStringList listArgs = Adb::devices();
    const std::optional<QString> out = co_await runOutput(*adb, listArgs, settings_.toolTimeout);
    if (!*alive || !out) co_return {};
    for (const AdbDeviceRecord& record : parseAdbDevices(*out)) {
        if (!isSafeSerial(record.serial)) continue;
        Device d;
        d.id = record.serial;
        d.name = record.model;
        d.platform = DevicePlatform::android;
        d.connection = QStringLiteral("adb");
        if (record.state == QLatin1String("device")) {
            const QStringList propArgs = Adb::androidVersion(record.serial);
            const std::optional<QString> version = co_await runOutput(*adb, propArgs, settings_.adbStepTimeout);
            if (!*alive) co_return {};
            d.osVersion = version ? version->trimmed() : QStringLiteral("?");
            const QStringList pmArgs = Adb::listPackages(record.serial, settings_.companionPackage);
            const std::optional<QString> packages = co_await runOutput(*adb, pmArgs, settings_.adbStepTimeout);
            if (!*alive) co_return {};
            d.state = packages.value_or(QString()).contains(settings_.companionPackage) ? DeviceState::ready
                                                                                        : DeviceState::appMissing;
        } else if (record.state == QLatin1String("unauthorized")) {
            d.state = DeviceState::usbDebugging;
            // adb's next step for such a phone (adb_client.cpp, the "device unauthorized" error).
            d.hint = QStringLiteral("adb: check for a confirmation dialog on your device.");
        } else if (record.state == QLatin1String("no permissions")) {
            d.state = DeviceState::noPermission;
            d.hint = record.detail;
        } else {
            d.state = DeviceState::unknown;
        }
        devices << d;
    }
    co_return devices;
}

QList<AdbDeviceRecord> DeviceScanner::parseAdbDevices(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QList<AdbDeviceRecord> records;
    QStringList lines = text.split(lineBreak);
    if (!lines.isEmpty()) lines.removeFirst();
    // adb's state for a phone it may not open, in the words of diagnose_usb.cpp
    // (UsbNoPermissionsShortHelpText): "no permissions (<udev problem>); see [<help address>]",
    // the part in parentheses only where adb found one.
    static const QRegularExpression noPermissions(
        QStringLiteral("^no permissions(?: \\(([^)]*)\\))?(?:; see \\[([^\\]\\s]*)\\])?"));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        QStringList pieces = trimmed.split(blanks, Qt::SkipEmptyParts);
        if (pieces.size() < 2) continue;
        QString state = pieces[1];
        QString detail;
        if (state == QLatin1String("no")) {
            const QString rest = trimmed.mid(pieces[0].size()).trimmed();
            const QRegularExpressionMatch match = noPermissions.match(rest);
            if (!match.hasMatch()) continue;
            state = QStringLiteral("no permissions");
            QStringList said;
            if (!match.captured(1).isEmpty()) said << match.captured(1);
            if (!match.captured(2).isEmpty()) said << QStringLiteral("see ") + match.captured(2);
            detail = QStringLiteral("adb: ") +
                     (said.isEmpty() ? QStringLiteral("no permissions") : said.join(QStringLiteral("; ")));
            // The serial, the state as one piece, then the pieces after adb's sentence.
            pieces = QStringList{pieces[0], state} + rest.mid(match.capturedLength()).split(blanks, Qt::SkipEmptyParts);
        } else if (state != QLatin1String("device") && state != QLatin1String("unauthorized") &&
                   state != QLatin1String("offline")) {
            continue;
        }
        QString model = QStringLiteral("Android phone");
        for (int i = 2; i < pieces.size(); ++i) {
            if (pieces[i].startsWith(QLatin1String("model:"))) {
                model = pieces[i].mid(6).replace(QLatin1Char('_'), QLatin1Char(' '));
                break;
            }
        }
        records << AdbDeviceRecord{model, pieces[0], state, detail};
    }
    return records;
}

}  // namespace vepra
