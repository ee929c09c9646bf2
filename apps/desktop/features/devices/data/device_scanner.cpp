#include "features/devices/data/device_scanner.h"

#include "failures/phone_failures.h"
#include "features/common/domain/companion_app.h"
#include "features/toolchain/data/adb.h"
#include "features/toolchain/data/command_line_safety.h"
#include "features/toolchain/data/pmd3.h"
#include "features/toolchain/data/tool_log.h"

#include <QHash>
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

// The entries at the top level of a JSON array, each parsed on its own, so that one the parser
// refuses (a lone surrogate from a name the tool could not encode, a cut-off entry) drops alone;
// text before the first '[' and after the array is ignored.
struct Listed {
    QList<Json> entries;
    // Entries that did not parse.
    int broken = 0;
};

Listed listedEntries(const QString& output) {
    const std::string text = withoutColours(output).toStdString();
    Listed listed;
    const std::size_t open = text.find('[');
    if (open == std::string::npos) return listed;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    std::size_t start = std::string::npos;
    // One entry ends at `end`: kept when it reads as JSON, else counted as broken.
    const auto take = [&](std::size_t end) {
        const Json entry = Json::parse(text.substr(start, end - start + 1), nullptr, false);
        if (entry.is_discarded()) {
            ++listed.broken;
        } else {
            listed.entries << entry;
        }
        start = std::string::npos;
    };
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
                // A bare text entry (a UDID of the --simple listing).
                if (depth == 0 && start != std::string::npos) take(i);
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            if (depth == 0) start = i;
        } else if (c == '{' || c == '[') {
            if (depth++ == 0) start = i;
        } else if (c == '}' || c == ']') {
            if (depth == 0) break;  // the end of the list
            if (--depth == 0 && start != std::string::npos) take(i);
        }
    }
    return listed;
}

// The state a pairing failure the tool printed stands for; none when it is not one. `said` is
// all it printed, in lower case.
std::optional<DeviceState> pairingState(const QString& said) {
    // "Don't Trust" was tapped (UserDeniedPairingError: "The user refused to trust this computer.").
    if (said.contains(QLatin1String("refused to trust")) || said.contains(QLatin1String("userdeniedpairing"))) {
        return DeviceState::trustRefused;
    }
    // An unpaired and locked phone (PasswordRequiredError, PasscodeRequiredError, or a service a
    // locked phone refused to start): unlocked, it shows the Trust prompt.
    if (said.contains(QLatin1String("password protected")) || said.contains(QLatin1String("unlock the device")) ||
        said.contains(QLatin1String("protected with a passcode"))) {
        return DeviceState::locked;
    }
    // "Device is not paired", the prompt still waiting on the phone ("waiting user pairing
    // dialog...", which the tool logs before it waits).
    if (said.contains(QLatin1String("pair")) || said.contains(QLatin1String("trust")) ||
        said.contains(QLatin1String("waiting for user dialog approval"))) {
        return DeviceState::needsTrust;
    }
    return std::nullopt;
}

// Whether an iOS version text names its major release, which decides how the tool reaches the
// phone.
bool knownIosVersion(const QString& version) {
    bool parsed = false;
    const int major = version.section(QLatin1Char('.'), 0, 0).toInt(&parsed);
    return parsed && major > 0;
}

DeviceState androidState(const AdbDeviceRecord& record) {
    const QString& s = record.state;
    if (s == QLatin1String("no permissions")) return DeviceState::noPermission;
    if (!record.hasSerial()) return DeviceState::noSerial;
    if (s == QLatin1String("unauthorized")) return DeviceState::usbDebugging;
    // adb tries this computer's keys; the phone asks only when none is known to it.
    if (s == QLatin1String("authorizing") || s == QLatin1String("connecting")) return DeviceState::connecting;
    // Detached: adb let go of the phone's USB connection (`adb detach`) and holds it no more.
    if (s == QLatin1String("offline") || s == QLatin1String("detached")) return DeviceState::offline;
    if (s == QLatin1String("recovery") || s == QLatin1String("sideload") || s == QLatin1String("bootloader") ||
        s == QLatin1String("rescue") || s == QLatin1String("host")) {
        return DeviceState::otherMode;
    }
    return DeviceState::unknown;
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
    const std::shared_ptr<bool> alive = alive_;
    current_ = ScanGaps{};
    auto ios = iphones();
    auto android = androids();
    QList<Device> devices = co_await std::move(ios);
    devices += co_await std::move(android);
    if (*alive) gaps_ = current_;
    co_return devices;
}

QCoro::Task<std::optional<ProcessResult>> DeviceScanner::runResult(QString executable, QStringList arguments,
                                                                   std::chrono::milliseconds limit) {
    const std::shared_ptr<bool> alive = alive_;
    try {
        co_return co_await runner_.run(executable, arguments, limit);
    } catch (const ProcessStartException&) {
    } catch (const ProcessTimeoutException&) {
        if (*alive) current_.overran = true;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> DeviceScanner::runOutput(QString executable, QStringList arguments,
                                                             std::chrono::milliseconds limit) {
    auto running = runResult(executable, arguments, limit);
    const std::optional<ProcessResult> result = co_await std::move(running);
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
            co_return devices;
        }
        // The tool asks every phone in one go and gives up on all when one fails
        // (cli/usbmux.py, usbmux_list): the phones are then asked one by one.
        auto oneByOne = iphonesOneByOne(*tool);
        devices = co_await std::move(oneByOne);
        if (!*alive) co_return {};
    } else {
        const Listed listed = listedEntries(result->stdoutText);
        for (int i = 0; i < listed.broken; ++i) current_.droppedIphones << QString();
        QHash<QString, qsizetype> at;
        for (const Json& entry : listed.entries) {
            if (!entry.is_object()) {
                current_.droppedIphones << QString();
                continue;
            }
            const QString id =
                textOf(entry, "UniqueDeviceID").value_or(textOf(entry, "Identifier").value_or(QString()));
            // Anything else could end up as an option or, on Windows, be re-parsed on a command line.
            if (id.isEmpty() || !isSafeUdid(id)) {
                current_.droppedIphones << QString();
                continue;
            }
            const bool network = textOf(entry, "ConnectionType") == QStringLiteral("Network");
            if (const auto seen = at.constFind(id); seen != at.cend()) {
                // One phone over USB and over the network: the cable is what it uses, whichever
                // usbmuxd listed first.
                if (!network) devices[*seen].connection = QStringLiteral("USB");
                continue;
            }
            Device d;
            d.id = id;
            d.name = textOf(entry, "DeviceName").value_or(QStringLiteral("iPhone"));
            d.platform = DevicePlatform::ios;
            d.osVersion = textOf(entry, "ProductVersion").value_or(QStringLiteral("?"));
            d.connection = network ? QStringLiteral("Wi-Fi") : QStringLiteral("USB");
            d.state = DeviceState::unknown;
            at.insert(id, devices.size());
            devices << d;
        }
    }
    // The phones are asked at once, each within its own limit: one waiting for a tap on Trust
    // does not hold up the others. A phone whose listing already told its state is not asked.
    std::vector<std::optional<QCoro::Task<IphoneCheck>>> checks;
    checks.reserve(static_cast<std::size_t>(devices.size()));
    for (const Device& d : devices) {
        if (d.state == DeviceState::unknown) {
            checks.emplace_back(iosState(*tool, d.id, d.osVersion));
        } else {
            checks.emplace_back(std::nullopt);
        }
    }
    for (qsizetype i = 0; i < devices.size(); ++i) {
        std::optional<QCoro::Task<IphoneCheck>>& check = checks[static_cast<std::size_t>(i)];
        if (!check) continue;
        const IphoneCheck found = co_await std::move(*check);
        if (!*alive) co_return {};
        devices[i].state = found.state;
        devices[i].developerModeRevealed = found.revealed;
        devices[i].developerModeEnableOffered = found.enableOffered;
    }
    co_return devices;
}

QCoro::Task<QList<Device>> DeviceScanner::iphonesOneByOne(ToolCommand tool) {
    const std::shared_ptr<bool> alive = alive_;
    QList<Device> devices;
    // USB first: a phone on both is listed once, with its cable.
    QStringList ids;
    QSet<QString> network;
    for (const bool overNetwork : {false, true}) {
        const QStringList args = tool.arguments(Pmd3::listDeviceIds(overNetwork));
        auto listing = runOutput(tool.program, args, settings_.toolTimeout);
        const std::optional<QString> out = co_await std::move(listing);
        if (!*alive) co_return {};
        if (!out) continue;
        const Listed listed = listedEntries(*out);
        for (const Json& entry : listed.entries) {
            if (!entry.is_string()) continue;
            const QString id = QString::fromStdString(entry.get<std::string>());
            if (!isSafeUdid(id) || ids.contains(id)) continue;
            ids << id;
            if (overNetwork) network.insert(id);
        }
    }
    for (const QString& id : ids) {
        auto asking = lockdownValues(tool, id);
        const LockdownValues values = co_await std::move(asking);
        if (!*alive) co_return {};
        Device d;
        d.id = id;
        d.platform = DevicePlatform::ios;
        d.connection = network.contains(id) ? QStringLiteral("Wi-Fi") : QStringLiteral("USB");
        if (values.failure) {
            // A phone that waits for a tap is listed with it; any other failure drops it alone.
            const std::optional<DeviceState> pairing = pairingState(values.said);
            if (!pairing) {
                current_.droppedIphones << *values.failure;
                continue;
            }
            d.name = QStringLiteral("iPhone");
            d.state = *pairing;
        } else {
            d.name = values.name.value_or(QStringLiteral("iPhone"));
            d.osVersion = values.version.value_or(QStringLiteral("?"));
            d.state = DeviceState::unknown;
        }
        devices << d;
    }
    co_return devices;
}

QCoro::Task<DeviceScanner::LockdownValues> DeviceScanner::lockdownValues(ToolCommand tool, QString udid) {
    LockdownValues values;
    const QStringList args = tool.arguments(Pmd3::lockdownInfo(udid));
    std::optional<ProcessResult> result;
    try {
        auto running = runner_.run(tool.program, args, settings_.toolTimeout);
        result = co_await std::move(running);
    } catch (const ProcessStartException& e) {
        values.failure = e.message();
        co_return values;
    } catch (const ProcessTimeoutException& e) {
        // It may wait without end for the Trust tap; what it printed until then says so.
        values.said = (e.stdoutText() + e.stderrText()).toLower();
        values.failure = QStringLiteral("pymobiledevice3 did not answer in time");
        co_return values;
    }
    values.said = (result->stdoutText + result->stderrText).toLower();
    const std::optional<QString> failure = pmd3Failure(result->exitCode, result->stderrText);
    const Json object = Json::parse(withoutColours(result->stdoutText).toStdString(), nullptr, false);
    if (failure || !object.is_object()) {
        values.failure = failure.value_or(QStringLiteral("pymobiledevice3 gave no values"));
        co_return values;
    }
    values.name = textOf(object, "DeviceName");
    values.version = textOf(object, "ProductVersion");
    if (const auto it = object.find("PasswordProtected"); it != object.end() && it->is_boolean()) {
        values.passwordProtected = it->get<bool>();
    }
    co_return values;
}

QCoro::Task<DeviceScanner::IphoneCheck> DeviceScanner::iosState(ToolCommand tool, QString udid, QString version) {
    const std::shared_ptr<bool> alive = alive_;
    IphoneCheck check;
    auto status = developerModeState(tool, udid, version);
    check.state = co_await std::move(status);
    if (!*alive || check.state != DeviceState::developerModeOff) co_return check;
    // From iOS 16 the switch is hidden until a developer tool asks for it: asked once per phone.
    if (!revealed_.contains(udid)) {
        const QStringList args = tool.arguments(Pmd3::revealDeveloperMode(udid));
        auto revealing = runResult(tool.program, args, settings_.toolTimeout);
        const std::optional<ProcessResult> revealed = co_await std::move(revealing);
        if (!*alive) co_return check;
        if (revealed && !pmd3Failure(revealed->exitCode, revealed->stderrText)) revealed_.insert(udid);
    }
    check.revealed = revealed_.contains(udid);
    // The tool turns it on only for a phone without a passcode (DeviceHasPasscodeSetError).
    auto asking = lockdownValues(tool, udid);
    const LockdownValues values = co_await std::move(asking);
    if (!*alive) co_return check;
    check.enableOffered = !values.failure && values.passwordProtected == false;
    co_return check;
}

QCoro::Task<DeviceState> DeviceScanner::developerModeState(ToolCommand tool, QString udid, QString version) {
    const std::shared_ptr<bool> alive = alive_;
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
    if (const std::optional<DeviceState> pairing = pairingState(text)) co_return *pairing;
    if (timedOut) {
        if (*alive) current_.overran = true;
        co_return DeviceState::unknown;
    }
    const std::optional<QString> failure = pmd3Failure(result->exitCode, result->stderrText);
    // Developer Mode came with iOS 16; before it the phone has no such value (MissingValueError)
    // and nothing is needed.
    bool parsed = false;
    const int major = version.section(QLatin1Char('.'), 0, 0).toInt(&parsed);
    const bool noSuchValue = failure && *failure == QLatin1String("No such value.");
    if (parsed && major > 0 && major < 16 && (!failure || noSuchValue)) co_return DeviceState::ready;
    // Without its version the tool's way to the phone is not known: neither the form before iOS
    // 17 nor a tunnel is taken on a guess.
    if (!knownIosVersion(version) && (!failure || noSuchValue)) co_return DeviceState::iosVersionUnknown;
    // Any other error the tool logged (an unplugged phone) leaves the phone unknown, whatever
    // the exit code.
    if (failure) co_return DeviceState::unknown;
    co_return text.contains(QLatin1String("true")) ? DeviceState::ready : DeviceState::developerModeOff;
}

QCoro::Task<std::optional<QString>> DeviceScanner::enableDeveloperMode(QString udid) {
    const std::optional<ToolCommand> tool = locator_.find();
    if (!tool) co_return failures::pmd3NotInstalled();
    const QStringList args = tool->arguments(Pmd3::enableDeveloperMode(udid));
    try {
        auto running = runner_.run(tool->program, args, settings_.enableDeveloperModeTimeout);
        const ProcessResult result = co_await std::move(running);
        co_return pmd3Failure(result.exitCode, result.stderrText);
    } catch (const ProcessStartException& e) {
        co_return failures::couldNotStartPmd3(e.message());
    } catch (const ProcessTimeoutException&) {
        co_return failures::iphoneDidNotComeBack();
    }
}

QCoro::Task<QList<Device>> DeviceScanner::androids() {
    const std::shared_ptr<bool> alive = alive_;
    QList<Device> devices;
    const std::optional<QString> adb = which(QStringLiteral("adb"));
    if (!adb) co_return devices;
    const QStringList listArgs = Adb::devices();
    auto listing = runOutput(*adb, listArgs, settings_.toolTimeout);
    const std::optional<QString> out = co_await std::move(listing);
    if (!*alive || !out) co_return {};
    QSet<QString> ids;
    for (const AdbDeviceRecord& record : parseAdbDevices(*out)) {
        // A phone without a serial is shown, never named on a command line.
        if (record.hasSerial() && !isSafeSerial(record.serial)) continue;
        Device d;
        d.id = record.serial;
        // Two phones without a serial each get a row of their own.
        for (int n = 2; ids.contains(d.id); ++n) d.id = record.serial + QLatin1Char(' ') + QString::number(n);
        ids.insert(d.id);
        d.name = record.model;
        d.platform = DevicePlatform::android;
        d.connection = QStringLiteral("adb");
        d.adbState = record.state;
        d.state = androidState(record);
        if (record.state == QLatin1String("device") && record.hasSerial()) {
            const QStringList propArgs = Adb::androidVersion(record.serial);
            auto asking = runOutput(*adb, propArgs, settings_.adbStepTimeout);
            const std::optional<QString> version = co_await std::move(asking);
            if (!*alive) co_return {};
            d.osVersion = version ? version->trimmed() : QStringLiteral("?");
            const QStringList pmArgs = Adb::listPackages(record.serial, settings_.companionPackage);
            auto listingPackages = runOutput(*adb, pmArgs, settings_.adbStepTimeout);
            const std::optional<QString> packages = co_await std::move(listingPackages);
            if (!*alive) co_return {};
            // Only a listing pm gave tells that the app is missing: a step that overran or
            // failed leaves the phone unknown (an overrun gets the scan tried again).
            if (!packages) {
                d.state = DeviceState::unknown;
            } else {
                d.state = packages->contains(settings_.companionPackage) ? DeviceState::ready : DeviceState::appMissing;
            }
        } else if (record.state == QLatin1String("unauthorized")) {
            d.hint = failures::adbCheckForConfirmation();
        } else if (record.state == QLatin1String("no permissions")) {
            d.hint = record.detail;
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
    // Every state word adb writes (transport.cpp, to_string(ConnectionState)).
    static const QStringList known{
        QStringLiteral("device"),      QStringLiteral("unauthorized"), QStringLiteral("offline"),
        QStringLiteral("authorizing"), QStringLiteral("connecting"),   QStringLiteral("recovery"),
        QStringLiteral("sideload"),    QStringLiteral("bootloader"),   QStringLiteral("rescue"),
        QStringLiteral("host"),        QStringLiteral("detached"),     QStringLiteral("unknown")};
    const QString noSerial = AdbDeviceRecord::noSerialText();
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        // "%-22s %s": the serial, or adb's words for none, then the state.
        QString serial;
        QString rest;
        if (trimmed.startsWith(noSerial)) {
            serial = noSerial;
            rest = trimmed.mid(noSerial.size()).trimmed();
        } else {
            const qsizetype gap = trimmed.indexOf(blanks);
            if (gap < 0) continue;
            serial = trimmed.left(gap);
            rest = trimmed.mid(gap).trimmed();
        }
        if (rest.isEmpty()) continue;
        QString state;
        QString detail;
        QStringList pieces;
        if (rest.startsWith(QLatin1String("no permissions"))) {
            const QRegularExpressionMatch match = noPermissions.match(rest);
            state = QStringLiteral("no permissions");
            QStringList said;
            if (!match.captured(1).isEmpty()) said << match.captured(1);
            if (!match.captured(2).isEmpty()) said << QStringLiteral("see ") + match.captured(2);
            detail = failures::adbSaid(said.join(QStringLiteral("; ")));
            pieces = rest.mid(match.capturedLength()).split(blanks, Qt::SkipEmptyParts);
        } else {
            pieces = rest.split(blanks, Qt::SkipEmptyParts);
            state = pieces.takeFirst();
            if (!known.contains(state)) continue;
        }
        QString model = failures::unnamedAndroidPhone();
        for (const QString& piece : pieces) {
            if (piece.startsWith(QLatin1String("model:"))) {
                model = piece.mid(6).replace(QLatin1Char('_'), QLatin1Char(' '));
                break;
            }
        }
        records << AdbDeviceRecord{model, serial, state, detail};
    }
    return records;
}

}  // namespace vepra
