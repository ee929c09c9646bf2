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
    if (!tool) co_return devices;
    const QStringList listArgs = tool->arguments(Pmd3::listDevices());
    auto listing = runOutput(tool->program, listArgs, settings_.toolTimeout);
    const std::optional<QString> out = co_await std::move(listing);
    if (!*alive || !out) co_return {};
    const Json list = Json::parse(out->toUtf8().toStdString(), nullptr, false);
    if (list.is_discarded() || !list.is_array()) co_return devices;

    QSet<QString> seen;
    for (const Json& entry : list) {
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
        auto checking = iosState(*tool, id, d.osVersion);
        d.state = co_await std::move(checking);
        if (!*alive) co_return {};
        devices << d;
    }
    co_return devices;
}

QCoro::Task<DeviceState> DeviceScanner::iosState(ToolCommand tool, QString udid, QString version) {
    const QStringList arguments = tool.arguments(Pmd3::developerModeStatus(udid));
    auto asking = runResult(tool.program, arguments, settings_.toolTimeout);
    const std::optional<ProcessResult> result = co_await std::move(asking);
    if (!result) co_return DeviceState::unknown;
    const QString text = (result->stdoutText + result->stderrText).toLower();
    // "Device is not paired", "User refused to trust this computer", and the pairing prompt
    // still waiting on the phone.
    if (text.contains(QLatin1String("pair")) || text.contains(QLatin1String("trust")) ||
        text.contains(QLatin1String("waiting for user dialog approval"))) {
        co_return DeviceState::needsTrust;
    }
    // Any other error the tool logged (a locked or unplugged phone) leaves the phone unknown,
    // whatever the exit code.
    if (pmd3Failure(result->exitCode, result->stderrText)) co_return DeviceState::unknown;
    // Developer Mode came with iOS 16; before it the tool answers false and nothing is needed.
    bool parsed = false;
    const int major = version.section(QLatin1Char('.'), 0, 0).toInt(&parsed);
    if (parsed && major > 0 && major < 16) co_return DeviceState::ready;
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
    for (const QString& line : lines) {
        const QStringList pieces = line.trimmed().split(blanks, Qt::SkipEmptyParts);
        if (pieces.size() < 2) continue;
        const QString& state = pieces[1];
        if (state != QLatin1String("device") && state != QLatin1String("unauthorized") &&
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
        records << AdbDeviceRecord{model, pieces[0], state};
    }
    return records;
}

}  // namespace vepra
