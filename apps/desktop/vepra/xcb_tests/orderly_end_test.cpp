// How the built program ends, on a real X server and a private session bus, with fake
// pymobiledevice3 and adb recording what they are asked and a fake companion app: whatever ends
// it (its window closed, the tray's Quit, SIGTERM), a route that plays or a place that is held is
// stopped first, and a copy that was killed has its phone given back by the next start. Each
// copy is driven through its control interface on a port of its own.
#include "program_harness.h"

#include "features/common/domain/companion_app.h"
#include "foundation/loopback/control_client.h"
#include "foundation/storage/atomic_file.h"
#include "route_core/library/route_repository.h"
#include "route_core/parse/route_parser.h"
#include "testing/fake_companion_app.h"
#include "testing/fake_tools.h"
#include "testing/free_port.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QVersionNumber>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>

#include <unistd.h>

namespace {

using namespace program_testing;
using testing_support::FakeCompanionApp;
using testing_support::FakeTools;
using testing_support::freePort;
using Clock = std::chrono::steady_clock;

// The program's own bound on giving the phones back.
constexpr int kBoundMs = 3000;

const QString kRouteName = QStringLiteral("Canal loop");

// A route of a few minutes at the default speed.
QByteArray routeFile() {
    QByteArray gpx = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1"><trk><name>Canal loop</name><trkseg>)";
    for (int i = 0; i < 8; ++i) {
        gpx += QStringLiteral(R"(<trkpt lat="%1" lon="%2"/>)")
                   .arg(52.3700 + 0.004 * i, 0, 'f', 4)
                   .arg(4.8900 + 0.003 * i, 0, 'f', 4)
                   .toUtf8();
    }
    return gpx + "</trkseg></trk></gpx>\n";
}

struct Phone {
    const char* label;
    QString id;
    QString name;
    bool android;
    // The iPhone's iOS version: from 17 the developer group; from 17.4 the tool's own tunnel, for
    // 17.0 to 17.3 the tunnel service.
    QString ios;
    QStringList clearCommand() const {
        const QVersionNumber v = QVersionNumber::fromString(ios);
        if (v.majorVersion() < 17) return {"developer", "simulate-location", "clear", "--udid", id};
        if (v >= QVersionNumber(17, 4))
            return {"developer", "dvt", "simulate-location", "clear", "--userspace", "--udid", id};
        return {"developer", "dvt", "simulate-location", "clear", "--tunnel", id};
    }
};

const Phone kPixel{"Android", QStringLiteral("emulator-5554"), QStringLiteral("Pixel 7"), true, {}};
const Phone kIphone16{"iPhone, iOS 16", QStringLiteral("00008110-001A2B3C4D5E6F70"), QStringLiteral("Test iPhone"),
                      false, QStringLiteral("16.5")};
const Phone kIphone17{"iPhone, iOS 17", QStringLiteral("00008120-0011223344556677"), QStringLiteral("Test iPhone 17"),
                      false, QStringLiteral("17.4")};

enum class Drive { route, place };
enum class End { closeWindow, trayQuit, sigterm };

const char* nameOf(Drive drive) { return drive == Drive::route ? "playing" : "holding"; }
const char* nameOf(End end) {
    switch (end) {
        case End::closeWindow: return "the window closed";
        case End::trayQuit: return "the tray's Quit";
        case End::sigterm: return "SIGTERM";
    }
    return "";
}

// Fake tools that list one phone (or none yet) and a companion app behind adb's forward.
class PhoneTools {
public:
    explicit PhoneTools(const Phone& phone) : phone_(phone) {
        tools.setOption("play.mode", "no-exit");
        tools.setOption("play.seconds", "gate");
        tools.setOption("adb.forward.port", QByteArray::number(companion.port()));
        tools.setAdbPackages(phone.id, {vepra::companionPackage()});
    }

    void list(bool listed) const {
        if (phone_.android) {
            tools.setAdbDevices(listed ? QStringList{phone_.id + QStringLiteral(" device product:sdk model:") +
                                                     QString(phone_.name).replace(QLatin1Char(' '), QLatin1Char('_')) +
                                                     QStringLiteral(" device:emu transport_id:1")}
                                       : QStringList{});
            return;
        }
        tools.setUsbmuxList(
            listed ? QStringLiteral(
                         R"([{"UniqueDeviceID":"%1","DeviceName":"%2","ProductVersion":"%3","ConnectionType":"USB"}])")
                         .arg(phone_.id, phone_.name, phone_.ios)
                         .toUtf8()
                   : QByteArray("[]"));
    }

    // The phone was told to stop: the companion app's stop, or a clear in the phone's form.
    bool told() const {
        if (phone_.android) return companion.count(QStringLiteral("/stop")) > 0;
        return clears() > 0;
    }
    int clears() const {
        return static_cast<int>(tools.calls(QStringLiteral("pymobiledevice3")).count(phone_.clearCommand()));
    }
    // The adb forward to the companion app was removed again.
    bool unforwarded() const {
        for (const QStringList& call : tools.calls(QStringLiteral("adb"))) {
            if (call.size() >= 4 && call[0] == "-s" && call[1] == phone_.id && call[2] == "forward" &&
                call[3] == "--remove")
                return true;
        }
        return false;
    }
    // Some tool process still holds the phone's position (an iPhone's play or set).
    bool iphoneDriven() const {
        for (int n = 1; n <= tools.playCount(); ++n) {
            if (const auto pid = tools.playPid(n); pid && testing_support::processAlive(*pid)) return true;
        }
        return tools.hangingChild(QStringLiteral("pymobiledevice3")) &&
               testing_support::processAlive(*tools.hangingChild(QStringLiteral("pymobiledevice3")));
    }

    FakeTools tools{{QStringLiteral("pymobiledevice3"), QStringLiteral("adb")}};
    FakeCompanionApp companion;

private:
    Phone phone_;
};

class EndTest : public ProgramTest {
protected:
    // The control interface's port of the copy prepared last.
    quint16 port_ = 0;

    // A copy of the controlled program whose library holds one route, with the control
    // interface on and the first-launch notice answered.
    void prepare(Program& program, PhoneTools& phone) {
        port_ = freePort();
        program.program = QStringLiteral(VEPRA_CONTROLLED);
        program.environment.insert(QStringLiteral("PATH"), phone.tools.binDir());
        program.environment.insert(QStringLiteral("VEPRA_TEST_CONTROL_PORT"), QString::number(port_));
        // No adb server to follow here: the devices are asked for.
        program.environment.insert(QStringLiteral("ANDROID_ADB_SERVER_PORT"),
                                   QString::number(testing_support::FakeHttpServer::closedPort()));
        // A failure then shows what the program did: its tool runs, scans and give-backs.
        program.environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vepra.*.debug=true"));
        const QString support = program.supportPath();
        QDir().mkpath(support);
        foundation::writeFileAtomically(support + QStringLiteral("/notice.json"), QByteArray(R"({"accepted":true})"));
        foundation::writeFileAtomically(support + QStringLiteral("/automation.json"),
                                        QByteArray(R"({"enabled":true})"));
        if (!QFile::exists(support + QStringLiteral("/routes"))) {
            route_core::RouteRepository library =
                route_core::routeRepositoryIn(foundation::fixedPath(support + QStringLiteral("/routes")));
            const QByteArray bytes = routeFile();
            testing_support::runTask(library.save(bytes, QStringLiteral("canal.gpx"), kRouteName,
                                                  route_core::parseRouteFile(bytes, QStringLiteral("canal.gpx"))));
        }
    }

    // One request to the program's control interface, once it answers.
    foundation::ControlCallResult ask(const QString& method, const QString& path,
                                      std::optional<foundation::JsonMap> body = std::nullopt) {
        foundation::ControlClient client(port_, kStart);
        std::optional<foundation::ControlCallResult> answer;
        waitUntil(
            [&] {
                try {
                    answer = testing_support::runTask(client.call(method, path, body), kStart);
                    return true;
                } catch (...) {
                    return false;
                }
            },
            kStart);
        return answer.value_or(foundation::ControlCallResult{});
    }

    // Whether the program lists the phone ready, asked until it does: on a loaded machine a
    // scan's step can overrun, and the phone is unknown until a later scan.
    bool listedReady(const Phone& phone) {
        return waitUntil(
            [&] {
                const foundation::ControlCallResult listed = ask(QStringLiteral("GET"), QStringLiteral("/devices"));
                if (listed.status != 200 || !listed.json.contains("devices")) return false;
                for (const auto& d : listed.json["devices"]) {
                    if (d.value("id", std::string()) == phone.id.toStdString() && d.value("ready", false)) return true;
                }
                return false;
            },
            kStart);
    }

    // Starts the route or the place on the phone and waits until the phone is driven.
    void drive(const Phone& phone, PhoneTools& tools, Drive how) {
        ASSERT_TRUE(listedReady(phone)) << "the program never listed " << phone.label << " ready";
        foundation::ControlCallResult answer;
        if (how == Drive::route) {
            answer = ask(QStringLiteral("POST"), QStringLiteral("/play"),
                         foundation::JsonMap{{"route", kRouteName.toStdString()}, {"device", phone.id.toStdString()}});
        } else {
            answer = ask(QStringLiteral("POST"), QStringLiteral("/place"),
                         foundation::JsonMap{{"lat", 52.3731}, {"lng", 4.8928}, {"device", phone.id.toStdString()}});
        }
        ASSERT_EQ(answer.status, 200) << answer.json.dump();
        if (phone.android) {
            const QString path = how == Drive::route ? QStringLiteral("/play") : QStringLiteral("/place");
            ASSERT_TRUE(waitUntil([&] { return tools.companion.count(path) > 0; }, kReact));
        } else if (how == Drive::place && QVersionNumber::fromString(phone.ios).majorVersion() < 17) {
            // Before iOS 17 the tool sets the place and ends; the phone keeps it by itself.
            ASSERT_TRUE(waitUntil([&] { return !tools.tools.setsGiven(phone.id).isEmpty(); }, kReact))
                << "the iPhone was given the place";
        } else {
            ASSERT_TRUE(waitUntil([&] { return tools.iphoneDriven(); }, kReact)) << "a tool process holds the iPhone";
        }
    }

    static bool marked(const Program& program, const Phone& phone) {
        const auto text = foundation::readFileIfExists(program.supportPath() + QStringLiteral("/simulating.json"));
        return text && text->contains(phone.id.toUtf8());
    }
    static QStringList toolFolders(const Program& program) {
        return QDir(program.tempPath()).entryList({QStringLiteral("vepra_*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // What the end looked like from here: when the phone's stop was first seen and when the
    // process was seen gone, both on this process's clock.
    struct Seen {
        std::optional<Clock::time_point> told;
        std::optional<Clock::time_point> gone;
    };
    Seen watchTheEnd(Program& program, const PhoneTools& tools) {
        Seen seen;
        waitUntil(
            [&] {
                const Clock::time_point now = Clock::now();
                // The stop first: seen in the same look as the end, it still counts as before it.
                if (!seen.told && tools.told()) seen.told = now;
                if (program.process.state() == QProcess::NotRunning) seen.gone = now;
                return seen.gone.has_value();
            },
            kStart);
        return seen;
    }

    // The program's own account of the end: how long it took to tell the phones, when it did.
    static std::optional<int> reportedMs(const Program& program, const Phone& phone) {
        const QRegularExpression line(
            QStringLiteral("Vepra: ended in order; (.*) reports its real location again \\((\\d+) ms\\)"));
        const QRegularExpressionMatch match = line.match(QString::fromLocal8Bit(program.errors));
        if (!match.hasMatch() || !match.captured(1).contains(phone.name)) return std::nullopt;
        return match.captured(2).toInt();
    }

    void endsInOrder(const Phone& phone, Drive how, End end) {
        SCOPED_TRACE(std::string(phone.label) + ", " + nameOf(how) + ", ended by " + nameOf(end));
        std::optional<NotificationArea> area;
        if (end == End::trayQuit) {
            area.emplace();
            ASSERT_TRUE(area->up());
        }
        PhoneTools tools(phone);
        tools.list(true);
        Program program;
        prepare(program, tools);
        program.start();
        ASSERT_TRUE(program.started());
        const std::optional<xcb_window_t> window = windowOf(program);
        ASSERT_TRUE(window) << program.output();
        drive(phone, tools, how);
        ASSERT_TRUE(marked(program, phone)) << "a phone that fakes is marked in the support folder";
        if (!phone.android && how == Drive::route) {
            ASSERT_FALSE(toolFolders(program).isEmpty()) << "the track for the tool";
        }

        switch (end) {
            case End::closeWindow: wm.requestClose(*window); break;
            case End::trayQuit:
                ASSERT_TRUE(waitUntil([&] { return !area->items().isEmpty(); }, kStart)) << program.output();
                // Closing to the tray keeps the phone where it is.
                wm.requestClose(*window);
                ASSERT_TRUE(waitUntil([&] { return !wm.viewable(*window); }, kReact));
                EXPECT_EQ(program.process.state(), QProcess::Running);
                EXPECT_FALSE(tools.told()) << "a close to the tray stops nothing";
                ASSERT_TRUE(waitUntil([&] { return area->click(quitLabels); }, kReact));
                break;
            case End::sigterm: ::kill(static_cast<pid_t>(program.process.processId()), SIGTERM); break;
        }

        const Seen seen = watchTheEnd(program, tools);
        ASSERT_TRUE(seen.gone) << "the program ends: " << program.output();
        EXPECT_TRUE(program.exitedWithZero()) << program.process.exitCode() << " " << program.output();
        ASSERT_TRUE(seen.told) << "the phone was told before the program ended: " << program.output();
        EXPECT_LE(*seen.told, *seen.gone);
        const std::optional<int> took = reportedMs(program, phone);
        ASSERT_TRUE(took) << program.output();
        EXPECT_LE(*took, kBoundMs) << "by the program's own clock";
        if (phone.android) {
            EXPECT_TRUE(tools.unforwarded()) << "the forward goes after the stop";
        } else {
            EXPECT_FALSE(tools.iphoneDriven()) << "no tool process holds the iPhone";
        }
        EXPECT_FALSE(marked(program, phone)) << "an orderly end leaves no marker";
        EXPECT_TRUE(toolFolders(program).isEmpty()) << toolFolders(program).join(", ").toStdString();
    }

    void endsInOrderWhateverEndsIt(const Phone& phone) {
        for (Drive how : {Drive::route, Drive::place}) {
            for (End end : {End::closeWindow, End::trayQuit, End::sigterm}) {
                endsInOrder(phone, how, end);
                if (HasFatalFailure()) return;
            }
        }
    }

    // A copy killed while it plays leaves the phone marked; the next start gives it back once
    // the phone is listed, and not before.
    // A copy that plays a route to the phone and is killed: the phone stays marked, untold.
    void killWhilePlaying(Program& program, PhoneTools& tools, const Phone& phone) {
        prepare(program, tools);
        program.start();
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(windowOf(program)) << program.output();
        drive(phone, tools, Drive::route);
        ::kill(static_cast<pid_t>(program.process.processId()), SIGKILL);
        ASSERT_TRUE(program.finished());
        ASSERT_TRUE(marked(program, phone));
        EXPECT_FALSE(tools.told());
    }

    void aKilledCopysPhoneIsGivenBackOnceListed(const Phone& phone) {
        PhoneTools tools(phone);
        tools.list(true);
        Program program;
        ASSERT_NO_FATAL_FAILURE(killWhilePlaying(program, tools, phone));
        const QStringList left = toolFolders(program);

        tools.list(false);
        tools.tools.clearCalls();
        program.start();
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(windowOf(program)) << program.output();
        // Asked for its devices, the program lists none: the phone stays marked.
        const foundation::ControlCallResult none = ask(QStringLiteral("GET"), QStringLiteral("/devices"));
        ASSERT_EQ(none.status, 200);
        EXPECT_EQ(none.json["devices"].size(), 0u) << none.json.dump();
        EXPECT_FALSE(tools.told());
        EXPECT_TRUE(marked(program, phone)) << "a phone not seen keeps its marker";
        for (const QString& folder : left) {
            EXPECT_FALSE(QFile::exists(program.tempPath() + QLatin1Char('/') + folder))
                << "the killed copy's track went at start";
        }

        tools.list(true);
        ask(QStringLiteral("GET"), QStringLiteral("/devices"));
        EXPECT_TRUE(waitUntil([&] { return tools.told(); }, kReact)) << "given back once listed: " << program.output();
        if (phone.android) {
            EXPECT_TRUE(waitUntil([&] { return tools.unforwarded(); }, kReact));
        }
        EXPECT_TRUE(waitUntil([&] { return !marked(program, phone); }, kReact));
        ::kill(static_cast<pid_t>(program.process.processId()), SIGTERM);
        ASSERT_TRUE(program.finished());
        EXPECT_TRUE(program.exitedWithZero()) << program.output();
    }
};

class AndroidEnd : public EndTest {};
class IphoneEnd : public EndTest {};
class Iphone17End : public EndTest {};
class ProgramStart : public EndTest {};

TEST_F(AndroidEnd, PlayingOrHoldingWhateverEndsTheProgramThePhoneIsToldFirst) { endsInOrderWhateverEndsIt(kPixel); }
TEST_F(IphoneEnd, PlayingOrHoldingWhateverEndsTheProgramThePhoneIsToldFirst) { endsInOrderWhateverEndsIt(kIphone16); }
TEST_F(Iphone17End, PlayingOrHoldingWhateverEndsTheProgramThePhoneIsToldFirst) { endsInOrderWhateverEndsIt(kIphone17); }

// The display goes while a route plays (the X server dies, a nested or remote session ends):
// the phone gets its stop before the program ends with 1, and it ends without an abort.
TEST_F(AndroidEnd, LosingTheDisplayWhilePlayingTellsThePhoneAndEndsWithOne) {
    PrivateDisplay display;
    const QByteArray name = display.start();
    ASSERT_FALSE(name.isEmpty()) << "a private Xvfb";
    PhoneTools tools(kPixel);
    tools.list(true);
    Program program;
    prepare(program, tools);
    program.environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(name));
    program.start();
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(display.shows(program)) << program.output();
    drive(kPixel, tools, Drive::route);
    ASSERT_TRUE(marked(program, kPixel));

    ASSERT_TRUE(display.kill());
    const Seen seen = watchTheEnd(program, tools);
    ASSERT_TRUE(seen.gone) << "the program ends: " << program.output();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << program.output();
    EXPECT_EQ(program.process.exitCode(), 1) << program.output();
    ASSERT_TRUE(seen.told) << "the phone was told before the program ended: " << program.output();
    EXPECT_TRUE(reportedMs(program, kPixel)) << program.output();
    EXPECT_TRUE(tools.unforwarded()) << "the forward goes after the stop";
    EXPECT_FALSE(marked(program, kPixel)) << "an orderly end leaves no marker";
    EXPECT_FALSE(program.printed("malloc")) << program.output();
}

TEST_F(AndroidEnd, AKilledCopysPhoneIsGivenBackOnceListed) { aKilledCopysPhoneIsGivenBackOnceListed(kPixel); }
TEST_F(IphoneEnd, AKilledCopysPhoneIsGivenBackOnceListed) { aKilledCopysPhoneIsGivenBackOnceListed(kIphone16); }
TEST_F(Iphone17End, AKilledCopysPhoneIsGivenBackOnceListed) { aKilledCopysPhoneIsGivenBackOnceListed(kIphone17); }

// A give-back that fails (a busy phone, adb slow to answer) is tried again while the phone is
// listed, rather than left for the next start.
TEST_F(AndroidEnd, AFailedGiveBackIsTriedAgainWhileThePhoneIsListed) {
    PhoneTools tools(kPixel);
    tools.list(true);
    Program program;
    ASSERT_NO_FATAL_FAILURE(killWhilePlaying(program, tools, kPixel));
    tools.companion.hangUp(QStringLiteral("/stop"));
    program.start();
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(windowOf(program)) << program.output();
    ASSERT_TRUE(waitUntil([&] { return tools.companion.count(QStringLiteral("/stop")) > 0; }, kReact))
        << program.output();
    const int refused = tools.companion.count(QStringLiteral("/stop"));
    EXPECT_TRUE(marked(program, kPixel)) << "a stop that failed leaves the phone marked";
    tools.companion.answerOwn(QStringLiteral("/stop"));
    EXPECT_TRUE(waitUntil([&] { return !marked(program, kPixel); }, kReact)) << program.output();
    EXPECT_GT(tools.companion.count(QStringLiteral("/stop")), refused);
    ::kill(static_cast<pid_t>(program.process.processId()), SIGTERM);
    ASSERT_TRUE(program.finished());
    EXPECT_TRUE(program.exitedWithZero()) << program.output();
}

// A phone that never answers its stop holds the end up no longer than the bound; it stays
// marked, and the next start gives it back.
TEST_F(AndroidEnd, APhoneThatDoesNotAnswerItsStopCannotHoldTheEndUp) {
    PhoneTools tools(kPixel);
    tools.list(true);
    Program program;
    prepare(program, tools);
    program.start();
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(windowOf(program)) << program.output();
    drive(kPixel, tools, Drive::route);
    tools.companion.hold(QStringLiteral("/stop"));
    ::kill(static_cast<pid_t>(program.process.processId()), SIGTERM);
    ASSERT_TRUE(program.finished(kStart)) << program.output();
    EXPECT_TRUE(program.exitedWithZero()) << program.output();
    EXPECT_EQ(tools.companion.count(QStringLiteral("/stop")), 1);
    const QRegularExpression line(QStringLiteral("Vepra: ended without an answer from Pixel 7 within (\\d+) ms"));
    const QRegularExpressionMatch match = line.match(QString::fromLocal8Bit(program.errors));
    ASSERT_TRUE(match.hasMatch()) << program.output();
    EXPECT_GE(match.captured(1).toInt(), kBoundMs) << "it waited out its bound, by its own clock";
    EXPECT_TRUE(marked(program, kPixel));

    tools.companion.unhold(QStringLiteral("/stop"));
    program.start();
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(windowOf(program)) << program.output();
    EXPECT_TRUE(waitUntil([&] { return tools.companion.count(QStringLiteral("/stop")) == 2; }, kReact))
        << program.output();
    EXPECT_TRUE(waitUntil([&] { return !marked(program, kPixel); }, kReact));
    ::kill(static_cast<pid_t>(program.process.processId()), SIGTERM);
    ASSERT_TRUE(program.finished());
}

TEST_F(ProgramStart, AnUnwritableSupportFolderEndsTheStartWithTheFolderNamedAndAMendedOneOpensTheWindow) {
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> spoil;
        std::function<void(const QString& folder)> mend;
    };
    const Case cases[] = {
        {"a file where the folder belongs",
         [](const QString& folder) {
             QDir().mkpath(QFileInfo(folder).path());
             foundation::writeFileAtomically(folder, "not a folder");
         },
         [](const QString& folder) { QFile::remove(folder); }},
        {"a folder that takes no file",
         [](const QString& folder) {
             QDir().mkpath(folder);
             QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
         },
         [](const QString& folder) {
             QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
         }},
    };
    QTemporaryDir runtime;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "a folder that takes no file" && ::geteuid() == 0) {
            std::printf("skipped: %s (the file mode does not stop root)\n", c.name);
            continue;
        }
        Program program(&runtime);
        c.spoil(program.supportPath());
        program.start();
        ASSERT_TRUE(program.started());
        // Started from a menu nobody reads standard error: a box says it, and closing it ends the start.
        std::optional<xcb_window_t> box;
        ASSERT_TRUE(waitUntil(
            [&] {
                box = wm.shownWindowOf(program.process.processId());
                return box.has_value() || program.process.state() == QProcess::NotRunning;
            },
            kStart))
            << program.output();
        ASSERT_TRUE(box) << "a box tells of the failed start: " << program.output();
        EXPECT_FALSE(wm.mainWindowOf(program.process.processId())) << "no main window, only the box";
        wm.requestClose(*box);
        ASSERT_TRUE(program.finished(kStart)) << "a failed start ends: " << program.output();
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(program.process.exitCode(), 0);
        const QStringList lines = QString::fromLocal8Bit(program.errors)
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                      .filter(QStringLiteral("Vepra: start failed ("));
        ASSERT_EQ(lines.size(), 1) << program.output();
        EXPECT_TRUE(lines.front().contains(program.supportPath())) << lines.front().toStdString();
        EXPECT_FALSE(wm.mainWindowOf(program.process.processId())) << "no window";

        // The next start in the same session is not handed to the failed one.
        c.mend(program.supportPath());
        program.start();
        ASSERT_TRUE(program.started());
        const std::optional<xcb_window_t> window = windowOf(program);
        ASSERT_TRUE(window) << program.output();
        wm.requestClose(*window);
        ASSERT_TRUE(program.finished()) << program.output();
        EXPECT_TRUE(program.exitedWithZero()) << program.output();
    }
}

// The start-up entry names the program only where it was installed: never a build tree's, and
// an entry that names a program gone from its place is replaced.
TEST_F(ProgramStart, TheStartupEntryNamesTheInstalledProgramAndNeverABuildTree) {
    NotificationArea area;
    ASSERT_TRUE(area.up());
    Program program;
    const QString entry = program.home.filePath(QStringLiteral("config/autostart/vepra.desktop"));
    const auto trayUp = [&] { return waitUntil([&] { return !area.items().isEmpty(); }, kStart); };
    const auto quit = [&] {
        ASSERT_TRUE(waitUntil([&] { return area.click(quitLabels); }, kReact));
        ASSERT_TRUE(program.finished()) << program.output();
    };

    program.start();
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(trayUp()) << program.output();
    ASSERT_TRUE(waitUntil([&] { return program.printed("MorvekPush: launch at startup not changed ("); }, kReact))
        << program.output();
    EXPECT_FALSE(QFile::exists(entry)) << "the build tree's program is not started with the session";
    quit();

    // The same program where an installer puts it, outside any build tree or temporary folder.
    const QString installed = program.home.filePath(QStringLiteral("opt/vepra/bin/vepra"));
    QDir().mkpath(QFileInfo(installed).path());
    // A hard link where the file system allows: the debug program is large.
    ASSERT_TRUE(::link(VEPRA_PROGRAM, QFile::encodeName(installed).constData()) == 0 ||
                QFile::copy(QStringLiteral(VEPRA_PROGRAM), installed));
    QDir().mkpath(QFileInfo(entry).path());
    foundation::writeFileAtomically(entry,
                                    "[Desktop Entry]\nType=Application\nName=Vepra\nExec=/gone/bin/vepra --hidden\n");
    program.program = installed;
    program.start();
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(trayUp()) << program.output();
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto text = foundation::readFileIfExists(entry);
            return text && text->contains(installed.toUtf8());
        },
        kReact))
        << program.output();
    EXPECT_FALSE(foundation::readFileIfExists(entry)->contains("/gone/")) << "the stale entry is replaced";
    quit();
    EXPECT_TRUE(program.exitedWithZero()) << program.output();
}

}  // namespace

int main(int argc, char** argv) { return program_testing::runProgramTests(argc, argv); }
