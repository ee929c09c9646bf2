#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// On Windows the fake tools are a stand-in program (testing/fake_tools/fake_tool_windows.cpp);
// the cases that need a fake the stand-in does not model (the iPhone helper's) begin with this
// and are skipped there.
#ifdef Q_OS_WIN
#define VEPRA_NEEDS_SHELL_FAKES() GTEST_SKIP() << "runs a shell script, which Windows cannot start"
#else
#define VEPRA_NEEDS_SHELL_FAKES() (void)0
#endif

namespace testing_support {

// Sets an environment variable for the life of the object and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray name_;
    std::optional<QByteArray> old_;
};

// Fake pymobiledevice3, adb, python3 and pkexec executables (scripts under testing/fake_tools; on
// Windows one stand-in program copied under each name, python3 as python.exe) in a temporary
// folder that alone forms PATH, with HOME moved to a folder of its own. They answer
// as the real tools do (pymobiledevice3 from the transcripts testing/pmd3 recorded of the pinned
// release), take canned answers from the test and record every call.
class FakeTools {
public:
    struct Call {
        QString tool;
        QStringList args;
    };

    explicit FakeTools(const QStringList& tools = {"pymobiledevice3", "adb", "python3"});
    ~FakeTools();

    QString binDir() const;
    QString homeDir() const;
    QString stateDir() const;
    QString toolPath(const QString& tool) const;

    // Writes the tool's script into `folder` (the bin folder when empty).
    QString install(const QString& tool, const QString& folder = {}) const;
    void remove(const QString& tool) const;

    // A canned answer for one command key of a tool (see the scripts for the keys).
    void respond(const QString& tool, const QString& key, const QByteArray& out, const QByteArray& err = {},
                 int exitCode = 0) const;
    // The command prints what was set and then never ends on its own.
    void hang(const QString& tool, const QString& key, const QByteArray& out = {}) const;
    // A setting a script reads (play.mode, python.version, adb.release.<serial>, ...).
    void setOption(const QString& name, const QByteArray& value) const;

    // adb: the lines after the heading of `devices -l`, and the packages a phone has.
    void setAdbDevices(const QStringList& lines) const;
    void setAdbPackages(const QString& serial, const QStringList& packages) const;
    // pymobiledevice3: the JSON that `usbmux list` prints (each phone's ProductVersion is also
    // what the fake knows of its iOS), and a phone's Developer Mode answer.
    void setUsbmuxList(const QByteArray& json) const;
    // A phone's iOS version, as the fake checks the route it is reached by.
    void setIos(const QString& udid, const QString& version) const;
    // usbmuxd is not running: the commands that need it fail as the real tool does.
    void setUsbmuxdMissing() const;
    // The tunnel service runs and has a tunnel to these phones (without a process of its own).
    void serveTunnel(const QStringList& udids) const;
    // The phones a tunnel service the fake starts will list (else the known iOS 17 phones).
    void setTunnelServes(const QStringList& udids) const;
    // The pid of the tunnel service the fake started, once it runs.
    std::optional<qint64> tunnelServicePid() const;
    void setDeveloperMode(const QString& udid, const QByteArray& out, const QByteArray& err = {},
                          int exitCode = 0) const;
    // pymobiledevice3 as the real tool reports a failure it knows: one ERROR record on standard
    // error, in the recorded format (it then exits 1; older releases exited 0).
    static QByteArray pmd3ErrorRecord(const QString& message);
    // Every command for the phone logs this error and exits 1 (an unplugged or locked phone).
    void failDevice(const QString& udid, const QString& message) const;
    // The phone restarted: its developer disk image is gone until `mounter auto-mount`.
    void restartPhone(const QString& udid) const;
    // From iOS 17, for each set or play that took the phone over, "overlap" when the process
    // before it still held the position then, or "gap" when it had already ended.
    QStringList setHandovers(const QString& udid) const;
    // The pid of the set or play that holds the phone now (iOS 17 form), once one does.
    std::optional<qint64> setHolder(const QString& udid) const;
    // Each position a set gave the phone, in order, with when (options: set.delay, the seconds a
    // set takes to reach the phone; set.dies.after and set.dies.text, a set from iOS 17 that
    // ends with that error some seconds after it set the position; set.dies.once, only the next
    // set does).
    struct SetRecord {
        qint64 msecsSinceEpoch = 0;
        QString lat;
        QString lng;
    };
    QList<SetRecord> setsGiven(const QString& udid) const;
    // When the last set that died on its own (set.dies.after) wrote its error, once one did.
    std::optional<qint64> setDiedAt(const QString& udid) const;
    // The fake iPhone helper (tool "vepra_location"): what the phone was told through it, in
    // order, each with when and its words ("set", lat, lng; "clear"; "play", file, from; "stop").
    struct HelperRecord {
        qint64 msecsSinceEpoch = 0;
        QStringList words;
    };
    QList<HelperRecord> helperTold(const QString& udid) const;
    // The connect form of each start of the helper for the phone.
    QStringList helperStarts(const QString& udid) const;
    // The pid of the helper started last, once one was.
    std::optional<qint64> helperPid() const;

    // The phone is not paired yet and nobody taps Trust: `amfi developer-mode-status` waits.
    void setUntrusted(const QString& udid) const;

    // The launcher that a successful fake pip install puts into ~/.local/bin.
    void makePipInstallPymobiledevice3() const;

    QList<Call> calls() const;
    QList<QStringList> calls(const QString& tool) const;
    void clearCalls() const;

    // Whether a process of these fakes runs under this id. On Windows only one running a program
    // of this fake's folder counts: wine hands an ended process's id to the next one at once, and
    // the tests under wine share one set of ids.
    bool runsHere(qint64 pid) const;

    // The pid the hanging command of `tool` started as its child, once written.
    std::optional<qint64> hangingChild(const QString& tool) const;

    // pymobiledevice3 play: how many plays were accepted, and of play n (from 1) the track it
    // was given and its pid. Options: play.mode ("part" as the plain argument lists describe,
    // "no-exit" as the real tool: a timing number after the file before iOS 17, no exit after
    // the track from iOS 17), play.delay (start-up seconds), play.seconds (a number, "track"
    // for the track's own length, "paced" to log and pace each point as the tool does with sets
    // that take play.set.seconds, or "gate" to play until `releasePlay`).
    int playCount() const;
    QByteArray playedGpx(int n) const;
    std::optional<qint64> playPid(int n) const;
    // Ends gated play n with this exit code and error output.
    void releasePlay(int n, int exitCode = 0, const QByteArray& err = {}) const;

    // The text of a script, ready to be written anywhere.
    QByteArray script(const QString& tool) const;
    // What the Windows stand-in reads beside its copy named for `tool` (its .fake file).
    QByteArray standInSettings(const QString& tool) const;

private:
    void write(const QString& relativePath, const QByteArray& data) const;

    QTemporaryDir dir_;
    ScopedEnv path_;
    ScopedEnv home_;
};

// Whether a process with this pid still runs (a zombie counts as ended).
bool processAlive(qint64 pid);

}  // namespace testing_support
