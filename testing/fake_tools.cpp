/*
 * Puts fake command-line tools into a temporary folder and steers them through plain files there.
 * The constructor points PATH and HOME into that folder and installs the tools; from then on the
 * setters write state files, and the getters parse the logs and pid files left beside them. A file
 * that does not exist yet therefore reads as "nothing so far", not as an error. Apart from the
 * folder and the two saved environment values nothing is held in memory, so a getter reflects the
 * files at the moment of the call. Destruction ends a leftover tunnel service first, then restores
 * the environment and deletes the folder.
 */
#include "testing/fake_tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <csignal>
#include <sys/types.h>
#endif

namespace testing_support {
namespace {

// Throws rather than returning empty bytes, so a missing script source stops the test at once
// instead of producing a fake that does nothing.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

// Makes one word for sh. Within single quotes only the quote itself is special, so each one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
QByteArray shellQuoted(const QString& text) {
    QByteArray s = text.toUtf8();
    s.replace('\'', "'\\''");
    return "'" + s + "'";
}

#ifdef Q_OS_WIN
// Whether the process runs a program of this folder.
bool runsFrom(HANDLE process, const QString& folder) {
    wchar_t image[32768];
    // Capacity on the way in, characters written (without the terminator) on the way out.
    DWORD length = 32768;
    // The trailing separator keeps a sibling folder with a longer name from matching: a program in
    // C:\t\abc does not run from C:\t\ab.
    const QString prefix = QDir::toNativeSeparators(folder) + QLatin1Char('\\');
    return QueryFullProcessImageNameW(process, 0, image, &length) &&
           QString::fromWCharArray(image, static_cast<int>(length)).startsWith(prefix, Qt::CaseInsensitive);
}

// The file a tool is installed as: Python is python.exe there.
QString fileNameOf(const QString& tool) {
    return (tool == QLatin1String("python3") ? QStringLiteral("python") : tool) + QStringLiteral(".exe");
}

// Cuts the four characters of ".exe", so python3 gives "python" and its settings land in
// python.fake beside python.exe.
QString baseNameOf(const QString& tool) { return fileNameOf(tool).chopped(4); }
#endif

}  // namespace

// Remembers the old value only if the variable was set, which keeps "unset" and "set to empty"
// apart for the destructor.
ScopedEnv::ScopedEnv(const char* name, const QByteArray& value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        qputenv(name_.constData(), *old_);
    } else {
        // Writing an empty value back could leave the variable defined, so it is removed.
        qunsetenv(name_.constData());
    }
}

// Relies on dir_ being declared before path_ and home_: the folder exists when their values are
// built, and on destruction the environment is back before the folder goes. PATH is replaced, not
// extended, so a search for a tool that was not installed fails even if the machine has the real
// one.
FakeTools::FakeTools(const QStringList& tools)
    : path_("PATH", QDir::toNativeSeparators(dir_.path() + "/bin").toUtf8()),
      home_("HOME", (dir_.path() + "/home").toUtf8()) {
    QDir root(dir_.path());
    root.mkpath("bin");
    root.mkpath("home");
    root.mkpath("state");
    for (const QString& tool : tools) install(tool);
    // What a fake virtual environment's interpreter is, and what it runs as pymobiledevice3.
    write("python3.script", script("python3"));
    write("pymobiledevice3.script", script("pymobiledevice3"));
}

FakeTools::~FakeTools() {
    // A tunnel service the fake daemonized outlives the call that started it, as the real one.
    const std::optional<qint64> pid = tunnelServicePid();
    if (!pid) return;
#ifdef Q_OS_WIN
    // Windows hands an ended process's id to the next one at once, and the tests under wine share
    // one set of ids: only a process that runs a program of this folder is this fake's service.
    HANDLE service = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                 static_cast<DWORD>(*pid));
    if (!service) return;
    if (runsFrom(service, dir_.path())) {
        TerminateProcess(service, 1);
        // TerminateProcess only begins the end. Windows will not delete the image of a running
        // program, so up to five seconds are allowed before the folder is removed.
        WaitForSingleObject(service, 5000);
    }
    CloseHandle(service);
#else
    ::kill(static_cast<pid_t>(*pid), SIGTERM);
#endif
}

QString FakeTools::binDir() const { return dir_.path() + "/bin"; }
QString FakeTools::homeDir() const { return dir_.path() + "/home"; }
QString FakeTools::stateDir() const { return dir_.path() + "/state"; }
QString FakeTools::toolPath(const QString& tool) const {
#ifdef Q_OS_WIN
    // As the search path finds it.
    return QDir::toNativeSeparators(binDir() + "/" + fileNameOf(tool));
#else
    return binDir() + "/" + tool;
#endif
}

// Carries the same four settings as the head of script(), but as raw key=value lines without shell
// quoting.
QByteArray FakeTools::standInSettings(const QString& tool) const {
    return "tool=" + tool.toUtf8() + "\nstate=" + QDir::toNativeSeparators(stateDir()).toUtf8() +
           "\nhome=" + QDir::toNativeSeparators(homeDir()).toUtf8() + "\ntranscripts=" +
           QDir::toNativeSeparators(QStringLiteral(VEPRA_TESTING_DIR) + "/pmd3/transcripts").toUtf8() + "\n";
}

// The assignments come first so that both appended parts can use them, and common.sh precedes the
// tool's own part so its definitions are in place. The folders are written into the text, which
// lets it work wherever it is stored. Throws when the tool has no script source.
QByteArray FakeTools::script(const QString& tool) const {
    const QString source = QStringLiteral(VEPRA_TESTING_DIR) + "/fake_tools/";
    return "#!/bin/sh\ntool=" + shellQuoted(tool) + "\nstate=" + shellQuoted(stateDir()) +
           "\nhome=" + shellQuoted(homeDir()) +
           "\ntranscripts=" + shellQuoted(QStringLiteral(VEPRA_TESTING_DIR) + "/pmd3/transcripts") + "\n" +
           readAll(source + "common.sh") + readAll(source + tool + ".sh");
}

// Installing again overwrites the earlier copy. A tool put into another folder is out of reach of
// toolPath() and remove(), which look only in the bin folder.
QString FakeTools::install(const QString& tool, const QString& folder) const {
    const QString dir = folder.isEmpty() ? binDir() : folder;
    QDir().mkpath(dir);
#ifdef Q_OS_WIN
    // The stand-in program under the tool's name, with what it is beside it.
    const QString program = dir + "/" + fileNameOf(tool);
    // QFile::copy refuses to replace an existing file, so an earlier copy has to go first.
    QFile::remove(program);
    if (!QFile::copy(QStringLiteral(VEPRA_FAKE_TOOL_EXE), program))
        throw std::runtime_error("cannot copy the fake tool");
    QFile settings(dir + "/" + baseNameOf(tool) + ".fake");
    if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write fake tool");
    settings.write(standInSettings(tool));
    return QDir::toNativeSeparators(QDir::cleanPath(program));
#else
    const QString path = dir + "/" + tool;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write fake tool");
    f.write(script(tool));
    // Closed before the path is handed out: the text is flushed, and Linux refuses to start a file
    // that is still open for writing.
    f.close();
    // A newly created file is not executable, so the mode is set explicitly.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                     QFileDevice::ExeGroup);
    return path;
#endif
}

// Makes the tool look uninstalled to a PATH search. Removing one that is not there does nothing.
void FakeTools::remove(const QString& tool) const {
    QFile::remove(toolPath(tool));
#ifdef Q_OS_WIN
    QFile::remove(binDir() + "/" + baseNameOf(tool) + ".fake");
#endif
}

// The setters all end here. An existing file is replaced, so the last setting wins, and parent
// folders are created, so nested keys work. The file is closed on return, so a tool started
// afterwards sees the whole content.
void FakeTools::write(const QString& relativePath, const QByteArray& data) const {
    const QString path = stateDir() + "/" + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write fake state");
    f.write(data);
}

// Stores the answer as three files: tool "adb" with key "x" gives responses/adb/x.out, x.err and
// x.rc, the last holding the exit code as text.
void FakeTools::respond(const QString& tool, const QString& key, const QByteArray& out, const QByteArray& err,
                        int exitCode) const {
    const QString base = "responses/" + tool + "/" + key;
    write(base + ".out", out);
    write(base + ".err", err);
    write(base + ".rc", QByteArray::number(exitCode));
}

// Uses the layout of respond(), but a .hang mark takes the place of the exit code, as the command
// is not meant to reach one.
void FakeTools::hang(const QString& tool, const QString& key, const QByteArray& out) const {
    const QString base = "responses/" + tool + "/" + key;
    write(base + ".out", out);
    write(base + ".hang", "1");
}

void FakeTools::setOption(const QString& name, const QByteArray& value) const { write(name, value); }

void FakeTools::setAdbDevices(const QStringList& lines) const {
    QByteArray text;
    for (const QString& line : lines) text += line.toUtf8() + "\n";
    write("adb.devices", text);
}

void FakeTools::setAdbPackages(const QString& serial, const QStringList& packages) const {
    QByteArray text;
    for (const QString& p : packages) text += p.toUtf8() + "\n";
    write("adb.packages." + serial, text);
}

// The JSON is stored unchanged as the answer, then read once more so that each phone's iOS version
// need not be set separately.
void FakeTools::setUsbmuxList(const QByteArray& json) const {
    respond("pymobiledevice3", "usbmux-list", json);
    // Text that is not a JSON array yields no entries here, so a test may pass broken output and
    // still get it printed.
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    for (const QJsonValue& entry : doc.array()) {
        const QJsonObject o = entry.toObject();
        // Identifier is used when UniqueDeviceID is absent or not a string.
        const QString udid = o.value("UniqueDeviceID").toString(o.value("Identifier").toString());
        const QString version = o.value("ProductVersion").toString();
        // The udid becomes part of a file name, where a slash would lead into another folder; such
        // entries are skipped, as are those lacking an id or a version.
        if (!udid.isEmpty() && !version.isEmpty() && !udid.contains('/')) setIos(udid, version);
    }
}

void FakeTools::setIos(const QString& udid, const QString& version) const { write("ios." + udid, version.toUtf8()); }

void FakeTools::setUsbmuxdMissing() const { write("usbmuxd", "missing"); }

void FakeTools::serveTunnel(const QStringList& udids) const {
    QByteArray text;
    for (const QString& u : udids) text += u.toUtf8() + "\n";
    write("tunneld.devices", text);
}

void FakeTools::setTunnelServes(const QStringList& udids) const {
    QByteArray text;
    for (const QString& u : udids) text += u.toUtf8() + "\n";
    write("tunneld.serves", text);
}

// The text must parse as a number once trimmed, so a file created but still empty counts as no pid
// yet. The other pid getters follow the same rule.
std::optional<qint64> FakeTools::tunnelServicePid() const {
    QFile f(stateDir() + "/tunneld.pid");
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const qint64 pid = f.readAll().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(pid) : std::nullopt;
}

void FakeTools::setDeveloperMode(const QString& udid, const QByteArray& out, const QByteArray& err,
                                 int exitCode) const {
    respond("pymobiledevice3", "amfi-" + udid, out, err, exitCode);
}

void FakeTools::setUntrusted(const QString& udid) const { write("amfi.untrusted." + udid, ""); }

// Time, host and process id are fixed, so the same message gives the same bytes on each run.
QByteArray FakeTools::pmd3ErrorRecord(const QString& message) {
    return "2026-12-16 21:30:00 fakehost __main__[4242] ERROR " + message.toUtf8() + "\n";
}

void FakeTools::failDevice(const QString& udid, const QString& message) const {
    write("pmd3.fail." + udid, message.toUtf8());
}

void FakeTools::restartPhone(const QString& udid) const {
    QFile::remove(stateDir() + "/mounted." + udid);
    write("unmounted." + udid, "1");
}

// Empty parts are skipped because the final line feed would otherwise add an empty entry.
QStringList FakeTools::setHandovers(const QString& udid) const {
    QFile f(stateDir() + "/set.handover." + udid);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

std::optional<qint64> FakeTools::setHolder(const QString& udid) const {
    QFile f(stateDir() + "/set.holder." + udid);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const qint64 pid = f.readAll().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(pid) : std::nullopt;
}

// Reads lines of the form "time lat lng". The coordinates stay text, so a test can compare the
// exact digits that were passed, free of rounding.
QList<FakeTools::SetRecord> FakeTools::setsGiven(const QString& udid) const {
    QList<SetRecord> records;
    QFile f(stateDir() + "/set.log." + udid);
    if (!f.open(QIODevice::ReadOnly)) return records;
    QByteArray text = f.readAll();
    // Only whole lines: a set may be writing its own right now.
    text.truncate(text.lastIndexOf('\n') + 1);
    // With "1 2 3\n4 5" the cut above leaves "1 2 3\n", and without a line feed it leaves nothing.
    // The empty piece after the last line feed fails the size check below.
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> pieces = line.split(' ');
        if (pieces.size() != 3) continue;
        records << SetRecord{pieces[0].toLongLong(), QString::fromUtf8(pieces[1]), QString::fromUtf8(pieces[2])};
    }
    return records;
}

// Unlike setsGiven(), the word count varies: "1700 set 35.7 51.4" gives time 1700 and the words
// set, 35.7, 51.4.
QList<FakeTools::HelperRecord> FakeTools::helperTold(const QString& udid) const {
    QList<HelperRecord> records;
    QFile f(stateDir() + "/helper.log." + udid);
    if (!f.open(QIODevice::ReadOnly)) return records;
    QByteArray text = f.readAll();
    text.truncate(text.lastIndexOf('\n') + 1);
    for (const QByteArray& line : text.split('\n')) {
        QStringList pieces = QString::fromUtf8(line).split(' ', Qt::SkipEmptyParts);
        // A record needs a time and at least one word; this also keeps takeFirst() from running on
        // an empty list.
        if (pieces.size() < 2) continue;
        const qint64 at = pieces.takeFirst().toLongLong();
        records << HelperRecord{at, pieces};
    }
    return records;
}

// Takes the second word of each two-word line, in file order, and passes over lines of another
// shape.
QStringList FakeTools::helperStarts(const QString& udid) const {
    QStringList forms;
    QFile f(stateDir() + "/helper.starts." + udid);
    if (!f.open(QIODevice::ReadOnly)) return forms;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> pieces = line.split(' ');
        if (pieces.size() == 2) forms << QString::fromUtf8(pieces[1]);
    }
    return forms;
}

std::optional<qint64> FakeTools::helperPid() const {
    QFile f(stateDir() + "/helper.pid");
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const qint64 pid = f.readAll().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(pid) : std::nullopt;
}

std::optional<qint64> FakeTools::setDiedAt(const QString& udid) const {
    QFile f(stateDir() + "/set.died." + udid);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const qint64 at = f.readAll().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(at) : std::nullopt;
}

// Only stores the launcher's content in the state folder; nothing is installed by this call
// itself.
void FakeTools::makePipInstallPymobiledevice3() const {
#ifdef Q_OS_WIN
    write("pymobiledevice3.launcher", standInSettings("pymobiledevice3"));
#else
    write("pymobiledevice3.launcher", script("pymobiledevice3"));
#endif
}

QList<FakeTools::Call> FakeTools::calls() const {
    QList<Call> result;
    QFile f(stateDir() + "/calls.log");
    if (!f.open(QIODevice::ReadOnly)) return result;
    QByteArray text = f.readAll();
    // A tool may be writing its line right now: only what ends in a line feed is a whole call.
    text.truncate(text.lastIndexOf('\n') + 1);
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty()) continue;
        // Fields are parted by the unit separator character, so arguments containing spaces stay
        // whole, and empty arguments are kept as empty strings.
        QStringList pieces = QString::fromUtf8(line).split(QChar(0x1f));
        Call call;
        call.tool = pieces.takeFirst();
        call.args = pieces;
        result << call;
    }
    return result;
}

QList<QStringList> FakeTools::calls(const QString& tool) const {
    QList<QStringList> result;
    for (const Call& c : calls()) {
        if (c.tool == tool) result << c.args;
    }
    return result;
}

// Drops only the call log; canned answers and options stay in force.
void FakeTools::clearCalls() const { QFile::remove(stateDir() + "/calls.log"); }

bool FakeTools::runsHere(qint64 pid) const {
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return false;
    // A wait of zero milliseconds returns at once, with WAIT_TIMEOUT as long as the process has
    // not ended.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT && runsFrom(process, dir_.path());
    CloseHandle(process);
    return running;
#else
    return processAlive(pid);
#endif
}

std::optional<qint64> FakeTools::hangingChild(const QString& tool) const {
    QFile f(stateDir() + "/" + tool + ".child");
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const qint64 pid = f.readAll().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(pid) : std::nullopt;
}

// Zero stands both for no file and for text that is not a number.
int FakeTools::playCount() const {
    QFile f(stateDir() + "/play.count");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return f.readAll().trimmed().toInt();
}

QByteArray FakeTools::playedGpx(int n) const {
    QFile f(stateDir() + QStringLiteral("/played.%1.gpx").arg(n));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::optional<qint64> FakeTools::playPid(int n) const {
    QFile f(stateDir() + QStringLiteral("/play.%1.pid").arg(n));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const qint64 pid = f.readAll().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(pid) : std::nullopt;
}

// The appearance of the release file is the signal, so the error text is written before it.
void FakeTools::releasePlay(int n, int exitCode, const QByteArray& err) const {
    const QString base = QStringLiteral("play.%1.release").arg(n);
    write(base + "-err", err);
    // Renamed into place, so the script never reads a half-written code.
    write(base + ".tmp", QByteArray::number(exitCode));
    // Both names lie in one folder, so this is a plain rename. QFile::rename does not replace an
    // existing file: while an earlier release file for this play is still there, its exit code
    // stands.
    QFile::rename(stateDir() + "/" + base + ".tmp", stateDir() + "/" + base);
}

bool processAlive(qint64 pid) {
#ifdef Q_OS_WIN
    // Alive while its handle is not yet signalled; a process that is gone cannot be opened.
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
#else
    // Signal 0 delivers nothing and only asks whether the process can be signalled; any failure
    // counts as ended.
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // On systems without /proc the answer from kill stands.
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    // The line reads "pid (name) state ...", and the name may itself hold spaces or parentheses,
    // so the last one is sought. In "4242 (sh) Z 1" it is at index 8 and the state at 10.
    const int close = text.lastIndexOf(')');
    // A zombie still accepts signal 0 until its parent collects it, hence the check for Z. Text
    // too short to hold a state counts as alive.
    return close < 0 || close + 2 >= text.size() || text.at(close + 2) != 'Z';
#endif
}

}  // namespace testing_support
