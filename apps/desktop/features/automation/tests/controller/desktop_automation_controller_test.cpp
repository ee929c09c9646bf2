// The switch of the control interface: automation.json, the server on its port, the busy port
// and the request log, all over real loopback HTTP.
#include "features/automation/tests/automation_fixture.h"

#include "foundation/core/errors.h"

namespace vepra::automation_test {
namespace {

using testing_support::runTask;
using testing_support::waitUntil;

// True only if no connection could be made. A reply with an error status still means that a server
// is there and gives false, and an exception of another type escapes and fails the test.
bool refused(quint16 port) {
    foundation::ControlClient client(port, std::chrono::seconds(5));
    try {
        runTask(client.call(QStringLiteral("GET"), QStringLiteral("/state")));
        return false;
    } catch (const foundation::SocketException&) {
        return true;
    }
}

class ControllerTest : public AutomationFixture {};

// Nothing but a JSON object whose "enabled" is the boolean true switches the server on. The text
// "true", a list, cut-off JSON and a file with a byte that is not UTF-8 all count as off, the last
// one although its "enabled" is true.
TEST_F(ControllerTest, StartsOffAndRestoresOnlyAnExactTrue) {
    struct Case {
        const char* what;
        std::optional<QByteArray> file;
        bool listens;
    };
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"enabled true", QByteArray(R"({"enabled":true})"), true},
        {"enabled as text", QByteArray(R"({"enabled":"true"})"), false},
        {"enabled false", QByteArray(R"({"enabled":false})"), false},
        {"a list", QByteArray(R"([true])"), false},
        {"cut off", QByteArray(R"({"enabled":tr)"), false},
        {"not UTF-8", QByteArray("{\"enabled\":true,\"x\":\"\xff\"}"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(settingsPath());
        if (c.file) writeFile(settingsPath(), *c.file);
        // The settings are read once per container, so each row needs a new one. The file has to
        // be in place before the controller is first read, and SetUp is called by hand to prepare
        // the new container.
        container_ = std::make_unique<ProviderContainer>();
        SetUp();
        // Even with a stored true the first state is the default one, because the file is restored
        // after the controller has been created.
        const DesktopAutomationState initial = controller().state();
        EXPECT_EQ(initial, DesktopAutomationState{}) << initial.toString().toStdString();
        if (c.listens) {
            ASSERT_TRUE(waitUntil([&] { return controller().state().listening; }));
            EXPECT_TRUE(controller().state().enabled);
            EXPECT_EQ(call("GET", "/state").status, 200);
        } else {
            // Gives the restore its chance to run. Without this the checks below would pass simply
            // because nothing had been read yet.
            runQueuedTimers();
            EXPECT_FALSE(controller().state().enabled);
            EXPECT_FALSE(controller().state().listening);
            EXPECT_TRUE(refused(port_));
        }
        // Restoring never rewrites what it read.
        if (c.file) {
            EXPECT_EQ(readFile(settingsPath()), *c.file);
        }
        // Closes the server of the row that listens, so that the next row finds the port free.
        container_.reset();
    }
}

TEST_F(ControllerTest, TheSwitchIsStoredAndStartsAndStopsTheServer) {
    enable(true);
    EXPECT_EQ(readFile(settingsPath()), R"({"enabled":true})");
    EXPECT_TRUE(controller().state().enabled);
    EXPECT_TRUE(controller().state().listening);
    EXPECT_EQ(call("GET", "/state").status, 200);

    enable(false);
    EXPECT_EQ(readFile(settingsPath()), R"({"enabled":false})");
    EXPECT_FALSE(controller().state().enabled);
    EXPECT_FALSE(controller().state().listening);
    EXPECT_TRUE(refused(port_));
    // The log stays for the screen to show.
    EXPECT_EQ(controller().state().log.size(), 1);
}

TEST_F(ControllerTest, AnUnwritableSettingsFileStillAppliesTheChoice) {
    // A folder where the file should be cannot be replaced by a file.
    ASSERT_TRUE(QDir(support_.path()).mkpath(QStringLiteral("automation.json/inside")));
    enable(true);
    EXPECT_TRUE(controller().state().listening);
    // The error field tells why the server is not listening; a choice that could not be saved does
    // not show up there.
    EXPECT_EQ(controller().state().error, std::nullopt);
    EXPECT_EQ(call("GET", "/state").status, 200);
}

TEST_F(ControllerTest, ABusyPortKeepsTheChoiceAndShowsWhyUntilItIsFree) {
    auto blocker = std::make_unique<QTcpServer>();
    // Holds the port before the switch is turned on, so the bind has to fail.
    ASSERT_TRUE(blocker->listen(QHostAddress(QHostAddress::LocalHost), port_));

    enable(true);
    const DesktopAutomationState busy = controller().state();
    EXPECT_TRUE(busy.enabled);
    EXPECT_FALSE(busy.listening);
    ASSERT_TRUE(busy.error.has_value());
    // Always the control port's own number, whatever port was asked for.
    EXPECT_TRUE(busy.error->startsWith(QStringLiteral("Port 8766 is busy: "))) << busy.error->toStdString();
    // Something has to follow the prefix, namely the reason for the failed bind, whose wording
    // differs between systems.
    EXPECT_GT(busy.error->size(), QStringLiteral("Port 8766 is busy: ").size());
    ASSERT_EQ(errors_.reports().size(), 1);
    EXPECT_TRUE(errors_.reports()[0].startsWith(QStringLiteral("automation: "))) << errors_.reports()[0].toStdString();
    // The choice is stored although the server could not start, so the next start of the app tries
    // again.
    EXPECT_EQ(readFile(settingsPath()), R"({"enabled":true})");

    enable(false);
    EXPECT_EQ(controller().state().error, std::nullopt);
    EXPECT_FALSE(controller().state().listening);

    blocker.reset();
    enable(true);
    EXPECT_TRUE(controller().state().listening);
    EXPECT_EQ(controller().state().error, std::nullopt);
    EXPECT_EQ(call("GET", "/state").status, 200);
    // Still the report from the busy attempt; the start that succeeded adds none.
    EXPECT_EQ(errors_.reports().size(), 1);
}

TEST_F(ControllerTest, TurningOnAgainAfterABusyPortClearsTheErrorAndRetries) {
    auto blocker = std::make_unique<QTcpServer>();
    ASSERT_TRUE(blocker->listen(QHostAddress(QHostAddress::LocalHost), port_));
    enable(true);
    ASSERT_TRUE(controller().state().error.has_value());
    blocker.reset();
    // The switch was never turned off in between, so this sets true over true. It must not be
    // skipped as unchanged: as long as nothing is listening, it has to bind again.
    enable(true);
    EXPECT_TRUE(controller().state().listening);
    EXPECT_EQ(controller().state().error, std::nullopt);
}

TEST_F(ControllerTest, OverlappingStartsShareOneBind) {
    // All three calls are made before any of them is waited for, so the later two find the first
    // start still under way.
    auto first = controller().setEnabled(true);
    auto second = controller().setEnabled(true);
    auto third = controller().setEnabled(true);
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(std::move(third));
    // A second bind of the same port would have failed as busy.
    EXPECT_TRUE(controller().state().listening);
    EXPECT_EQ(controller().state().error, std::nullopt);
    EXPECT_TRUE(errors_.reports().isEmpty());
    EXPECT_EQ(call("GET", "/state").status, 200);

    // Turning on while listening keeps the server: a connection opened before stays served.
    QTcpSocket open;
    open.connectToHost(QHostAddress::LocalHost, port_);
    ASSERT_TRUE(open.waitForConnected(5000));
    enable(true);
    open.write("GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The wait also ends when the connection is closed, so a dropped server fails the next check
    // at once and not after a timeout.
    ASSERT_TRUE(
        waitUntil([&] { return open.bytesAvailable() > 0 || open.state() != QAbstractSocket::ConnectedState; }));
    EXPECT_TRUE(open.readAll().startsWith("HTTP/1.1 200"));
}

TEST_F(ControllerTest, TurningOffWhileABindIsUnderWayLeavesNoServer) {
    auto on = controller().setEnabled(true);
    // Called before the start has been waited for. The later choice has to win in the state, on
    // the port and in the file, even if the bind completes afterwards.
    auto off = controller().setEnabled(false);
    runTask(std::move(on));
    runTask(std::move(off));
    EXPECT_FALSE(controller().state().enabled);
    EXPECT_FALSE(controller().state().listening);
    EXPECT_TRUE(refused(port_));
    EXPECT_EQ(readFile(settingsPath()), R"({"enabled":false})");
}

// Request 21 pushes out the first, so the log runs from /nothing21 at index 0 to /nothing2 at
// index 19, which is 21 - i. Unknown paths are logged with their 404, and the path is kept without
// its query.
TEST_F(ControllerTest, TheLogKeepsTheNewestTwentyNewestFirst) {
    enable(true);
    for (int i = 1; i <= 21; ++i) {
        const QString path = QStringLiteral("/nothing%1").arg(i);
        const auto result = call("GET", path + QStringLiteral("?i=%1").arg(i));
        ASSERT_EQ(result.status, 404);
        const auto& log = controller().state().log;
        ASSERT_EQ(log.size(), std::min(i, 20));
        EXPECT_EQ(log.front()->path, path);
        EXPECT_EQ(log.front()->method, "GET");
        EXPECT_EQ(log.front()->status, 404);
    }
    const auto& log = controller().state().log;
    EXPECT_EQ(log.back()->path, "/nothing2");
    for (int i = 0; i < log.size(); ++i) EXPECT_EQ(log[i]->path, QStringLiteral("/nothing%1").arg(21 - i));
    // The switch and the listening state are left alone by the log.
    EXPECT_TRUE(controller().state().enabled);
    EXPECT_TRUE(controller().state().listening);
}

TEST_F(ControllerTest, RefusedWebPageRequestsAreLoggedToo) {
    enable(true);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port_);
    ASSERT_TRUE(socket.waitForConnected(5000));
    // Written by hand to include the Origin header that a browser sends for a web page. The
    // request is turned away with 403 before it can stop anything, but it still appears in the
    // log.
    socket.write("POST /stop HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://example.com\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return !controller().state().log.isEmpty(); }));
    EXPECT_EQ(controller().state().log.front()->status, 403);
    EXPECT_EQ(controller().state().log.front()->path, "/stop");
}

// Disposal is not the same as switching off: the port is free at once for another server, while
// the file keeps true for the next start.
TEST_F(ControllerTest, DisposingTheContainerFreesThePortAndKeepsTheChoice) {
    enable(true);
    container_.reset();
    EXPECT_TRUE(refused(port_));
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress(QHostAddress::LocalHost), port_));
    EXPECT_EQ(readFile(settingsPath()), R"({"enabled":true})");
}

TEST(DesktopAutomationState, LogHoldsTwentyAndTextNamesTheFields) {
    DesktopAutomationState s;
    EXPECT_EQ(s.toString(), "DesktopAutomationState(enabled: false, listening: false, error: null, log: [])");
    auto entry = std::make_shared<foundation::RequestLogEntry>();
    // withEntry returns a new state and leaves the old one as it was, so the result has to be
    // assigned. With the entry added below, 26 go in and 20 remain.
    for (int i = 0; i < 25; ++i) s = s.withEntry(std::make_shared<foundation::RequestLogEntry>());
    s = s.withEntry(entry);
    EXPECT_EQ(s.log.size(), 20);
    EXPECT_EQ(s.log.front(), entry);
    // Entries compare by identity: the same-looking log of other entries differs.
    DesktopAutomationState other = s;
    // The replacement is default-built just like the entry it displaces, so the two differ in
    // nothing but their address.
    other.log[1] = std::make_shared<foundation::RequestLogEntry>();
    EXPECT_NE(s, other);
}

}  // namespace
}  // namespace vepra::automation_test
