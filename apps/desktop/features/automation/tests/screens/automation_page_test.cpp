/*
 * Runs the Automation page inside the whole app and checks it from the outside, by mouse clicks,
 * real HTTP requests and a real shell. A click on the switch changes the controller's state, the
 * state drives the card's text, and served requests come back as rows in the log. Because these
 * steps are asynchronous, the tests wait for the controller first and then let the window settle
 * before they read a widget. The harness has to be configured before it starts, since language and
 * port are taken up at that point.
 */
#include "features/automation/application/desktop_automation_controller.h"
#include "features/automation/presentation/automation_page.h"
#include "features/automation/presentation/command_step.h"
#include "features/automation/presentation/curl_examples.h"
#include "features/routes/application/routes_providers.h"
#include "shell/frame/desktop_shell.h"
#include "testing/app/app_harness.h"
#include "testing/fake_http_server.h"
#include "testing/geo_points.h"
#include "testing/loopback_http.h"
#include "testing/run_task.h"
#include "ui/widgets/app_switch.h"
#include "ui/widgets/code_block.h"
#include "ui/widgets/control_api_card.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/request_log.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::AppHarness;
using testing_support::at;
using testing_support::waitUntil;

// The code is pasted between the quotes as it is, so "fa" gives {"language":"fa"}; it must not
// need escaping.
AppHarness::Options inLanguage(const char* code) {
    AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":")") + code + QByteArray(R"("})");
    return o;
}

// Needs a started harness. The page belongs to the shell, so the reference must not outlive the
// harness.
AutomationPage& openAutomation(AppHarness& h) {
    h.clickTab(DesktopTab::automation);
    h.settle();
    return *qobject_cast<AutomationPage*>(h.shell().currentPage());
}

// Puts the body between single quotes without escaping, which is enough for bodies that hold no
// single quote themselves.
QString playCommandFor(const QString& body, int port) {
    return QStringLiteral("curl -X POST localhost:%1/play -d '%2'").arg(port).arg(body);
}

TEST(AutomationPage, SwitchingOnListensAndServedRequestsComeFirstInTheLog) {
    AppHarness h(inLanguage("en"));
    ASSERT_TRUE(h.start());
    AutomationPage& page = openAutomation(h);
    ASSERT_NE(&page, nullptr);
    const int port = h.controlPort();
    EXPECT_EQ(page.title(), "Automation");
    EXPECT_EQ(page.card()->statusText(), "Off");
    ASSERT_NE(page.requestLog()->emptyLabel(), nullptr);
    // No route has been added yet, so the example falls back to the name "Airport run".
    EXPECT_EQ(page.playStep()->command(), playCommandFor(R"({"route":"Airport run","speed":60})", port));
    EXPECT_EQ(page.stateStep()->command(), QStringLiteral("curl localhost:%1/state").arg(port));
    EXPECT_EQ(page.devicesStep()->command(), QStringLiteral("curl localhost:%1/devices").arg(port));

    QTest::mouseClick(page.card()->toggle(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return h.container().read(desktopAutomationControllerProvider).state().listening; }));
    // The state changes before the widgets do; settling lets the card catch up before its text is
    // read.
    h.settle();
    EXPECT_EQ(page.card()->statusText(), QStringLiteral("Listening on 127.0.0.1:%1 · this computer only").arg(port));
    EXPECT_TRUE(page.card()->toggle()->isChecked());

    for (const char* path : {"/devices", "/state"}) {
        const auto reply = testing_support::rawExchange(
            static_cast<quint16>(port),
            QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        ASSERT_TRUE(reply.received.startsWith("HTTP/1.1 200")) << reply.received.left(200).toStdString();
    }
    // The requests went out as /devices, then /state, so with the newest first /state has to be in
    // row 0.
    ASSERT_TRUE(waitUntil([&] { return page.requestLog()->rows().size() == 2; }));
    EXPECT_EQ(page.requestLog()->rows()[0].request, "GET /state");
    EXPECT_EQ(page.requestLog()->rows()[0].status, "200");
    EXPECT_EQ(page.requestLog()->rows()[1].request, "GET /devices");

    // Switching off stops the server; the log stays.
    QTest::mouseClick(page.card()->toggle(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !h.container().read(desktopAutomationControllerProvider).state().listening; }));
    h.settle();
    EXPECT_EQ(page.card()->statusText(), "Off");
    EXPECT_EQ(page.requestLog()->rows().size(), 2u);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST(AutomationPage, ATakenPortShowsTheTranslatedBusyMessageWithTheSwitchOn) {
    struct Case {
        const char* language;
        const char* busy;
        const char* listening;
    };
    const Case cases[] = {{"en", "Port 8766 is busy: ", "Listening"},
                          {"fa", "درگاه 8766 اشغال است: ", "در حال گوش دادن"}};
    for (const Case& c : cases) {
        AppHarness h(inLanguage(c.language));
        QTcpServer squatter;
        // The harness knows its port before it starts, which allows the port to be taken before
        // the app can try to bind it.
        ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, h.controlPort()));
        ASSERT_TRUE(h.start());
        AutomationPage& page = openAutomation(h);
        QTest::mouseClick(page.card()->toggle(), Qt::LeftButton);
        // Waits for the error, because with the port taken the listening state would never come.
        ASSERT_TRUE(waitUntil([&] {
            return h.container().read(desktopAutomationControllerProvider).state().error.has_value();
        })) << c.language;
        h.settle();
        const QString status = page.card()->statusText();
        // Only the start is compared, since the reason after it comes from the system. The
        // language must change the words around the number but not the number.
        EXPECT_TRUE(status.startsWith(QString::fromUtf8(c.busy))) << status.toStdString();
        EXPECT_FALSE(status.contains(QString::fromUtf8(c.listening))) << status.toStdString();
        // The switch shows the user's choice and not whether the server runs, so it stays on after
        // a failed bind.
        EXPECT_TRUE(page.card()->toggle()->isChecked()) << c.language;
        EXPECT_TRUE(h.container().read(desktopAutomationControllerProvider).state().enabled);
        ASSERT_EQ(h.errors().size(), 1) << c.language;
        EXPECT_TRUE(h.errors()[0].startsWith("automation: ")) << h.errors()[0].toStdString();
    }
}

// The play example names the newest route; pasted into a shell it must send that name as it is,
// whatever quotes or shell characters it holds.
TEST(AutomationPage, ThePlayExampleSendsTheRouteNameAsOneArgumentThroughAShell) {
    // Takes the place of the control server and records what curl really sends. The app's own
    // server stays off in this test.
    testing_support::FakeHttpServer server;
    server.answer(testing_support::FakeReply::json(200, R"({"ok":true})"));
    const int port = server.port();
    AppHarness::Options options = inLanguage("en");
    options.configure = [port](ProviderContainer& c) {
        // The example command takes its port from this provider, so overriding it before the start
        // aims the command at the fake server.
        c.override(desktopControlPortProvider, [port](ProviderContainer&) { return std::make_unique<int>(port); });
    };
    AppHarness h(options);
    ASSERT_TRUE(h.start());
    AutomationPage& page = openAutomation(h);
    Routes& routes = h.container().read(routesProvider);

    // The names hold what a shell would act on: single and double quotes, command substitution,
    // variables, a backslash and wildcards. If the quoting failed, some of them would create a
    // file named pwned, which the last check looks for.
    const QString names[] = {
        QStringLiteral("Canal walk"),
        QStringLiteral("x'; touch pwned; '"),
        QStringLiteral("Tom's \"fast\" loop"),
        QStringLiteral("$(touch pwned) `id` $HOME \\n * ?"),
        QStringLiteral("''''"),
        QStringLiteral("مسیر فرودگاه"),
    };
    for (const QString& name : names) {
        testing_support::runTask(routes.addDrawn(name, {at(52.0, 4.0), at(52.01, 4.01)}));
        ASSERT_TRUE(waitUntil([&] { return page.playStep()->command().contains("/play -d '"); }));
        // The page updates some time after the route is added, so this waits until the command is
        // the one for this name and not for the one before it.
        ASSERT_TRUE(waitUntil([&] { return page.playStep()->command() == playExampleCommand(name, port); }))
            << page.playStep()->command().toStdString();
        // Drops the request of the previous name, so that exactly one is expected below.
        server.clear();
        // The user's shell finds curl on the system path; the harness's PATH holds only the fake tools.
        QProcess shell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
        shell.setProcessEnvironment(env);
        // A stray "touch pwned" would leave its file in this folder, where the check at the end
        // looks.
        shell.setWorkingDirectory(h.documentsPath());
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), page.playStep()->command() + QStringLiteral(" -s -o /dev/null")});
        // Waiting this way keeps events running, which curl depends on: the server that has to
        // answer it lives in this same process.
        ASSERT_TRUE(waitUntil([&] { return shell.state() == QProcess::NotRunning; }));
        ASSERT_EQ(shell.exitStatus(), QProcess::NormalExit);
        // A name that broke the quoting could show up here as a shell syntax error, and a failed
        // connection as curl's own exit code.
        ASSERT_EQ(shell.exitCode(), 0) << name.toStdString() << ": " << shell.readAllStandardError().toStdString();
        ASSERT_EQ(server.requests().size(), 1u) << name.toStdString();
        const auto& request = server.last();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/play");
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // The name has to survive two layers, JSON escaping and shell quoting, and come out
        // unchanged.
        EXPECT_EQ(body.value("route").toString(), name) << request.body.toStdString();
        EXPECT_EQ(body.value("speed").toInt(), 60);
        // Exactly route and speed: a name must not be able to add a field of its own.
        EXPECT_EQ(body.size(), 2);
    }
    // A plain name reads exactly as the documented example.
    EXPECT_EQ(playExampleCommand(QStringLiteral("Canal walk"), 8766),
              R"(curl -X POST localhost:8766/play -d '{"route":"Canal walk","speed":60}')");
    EXPECT_FALSE(QFile::exists(QDir(h.documentsPath()).filePath("pwned")));
}

TEST(AutomationPage, CopyPutsTheCommandOnTheClipboardAndSaysSo) {
    AppHarness h(inLanguage("fa"));
    ASSERT_TRUE(h.start());
    AutomationPage& page = openAutomation(h);
    EXPECT_EQ(page.title(), "خودکارسازی");
    QTest::mouseClick(page.stateStep()->codeBlock()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), page.stateStep()->command());
    // Looks up the message area that serves the code block, where the confirmation of the copy
    // appears.
    ui::MessageArea* area = ui::MessageArea::of(page.stateStep()->codeBlock());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->currentMessage(), "کپی شد");
    // The commands are the same in both languages.
    EXPECT_EQ(page.devicesStep()->command(), QStringLiteral("curl localhost:%1/devices").arg(h.controlPort()));
    // Changes the language while the page is open; the same page object has to show the new texts
    // without being opened again.
    h.choose(ui::AppLanguage::en);
    EXPECT_EQ(page.title(), "Automation");
    EXPECT_EQ(page.card()->statusText(), "Off");
}

TEST(AutomationPage, TheColumnsStackWhenNarrow) {
    AppHarness h(inLanguage("en"));
    ASSERT_TRUE(h.start());
    AutomationPage& page = openAutomation(h);
    EXPECT_TRUE(page.sideBySide()) << "the 1280 px window has room for both";
    h.window().resize(800, 720);
    // The layout reacts to the resize through events, so they have to be handled before the
    // positions are read.
    h.settle();
    EXPECT_FALSE(page.sideBySide());
    // The two widgets may sit in different parents, so both positions are mapped to the page
    // first. The log has to start lower than the last command step, which shows that it moved
    // below the commands.
    EXPECT_GT(page.requestLog()->mapTo(&page, QPoint(0, 0)).y(), page.devicesStep()->mapTo(&page, QPoint(0, 0)).y());
}

}  // namespace
}  // namespace vepra
