/*
 * Runs the whole application in a harness, once or more per test, and checks the main window
 * through what a user meets: tabs, text, layout direction, sidebar pixels and the first-launch
 * notice. State that must exist at startup, such as a stored language, an unaccepted notice or a
 * control server left on, is put in place before start() and read by the application itself.
 * Clicks, routes and language choices then drive the running window, and the results are read from
 * the widgets and from the files in the harness folders. Work that finishes later is polled with
 * waitUntil, so the order of start, wait and check matters.
 */
#include "app/root/main_window.h"
#include "app/root/notice_binding.h"
#include "features/automation/application/desktop_automation_controller.h"
#include "features/automation/data/automation_settings_file.h"
#include "foundation/storage/atomic_file.h"
#include "l10n/app_localizations.h"
#include "shell/frame/desktop_page.h"
#include "shell/frame/desktop_shell.h"
#include "shell/frame/sidebar.h"
#include "shell/frame/sidebar_item.h"
#include "shell/language/app_language_setting.h"
#include "shell/overlay/root_overlay.h"
#include "shell/overlay/snack_host.h"
#include "shell/router/app_router.h"
#include "shell/router/tab_navigator.h"
#include "testing/app/app_harness.h"
#include "testing/run_task.h"
#include "ui/format/fmt.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/notice/first_launch_gate.h"
#include "ui/notice/first_launch_notice.h"
#include "ui/tokens/app_colors.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::AppHarness;
using testing_support::waitUntil;

// Null, or a page that is no DesktopPage, such as the plain labels pushed in the tests below,
// gives an empty title. A title match therefore also proves that a real page shows.
QString pageTitle(QWidget* page) {
    auto* frame = qobject_cast<DesktopPage*>(page);
    return frame ? frame->title() : QString();
}

// A missing file reads the same as an empty one, so a comparison fails with a readable difference.
QByteArray languageFile(const AppHarness& h) {
    return foundation::readFileIfExists(h.languagePath()).value_or(QByteArray());
}

TEST(AppWindow, OpensOnTheRoutesTabInPersianRightToLeft) {
    AppHarness h;
    ASSERT_TRUE(h.start());
    // The sidebar positions checked in this and later tests are worked out from this width of
    // 1280.
    EXPECT_EQ(h.window().size(), QSize(1280, 720));
    EXPECT_EQ(h.window().windowTitle(), "وپرا");
    EXPECT_EQ(h.router().location(), "/routes");
    EXPECT_EQ(h.shell().sidebar()->selectedIndex(), 0);
    EXPECT_TRUE(h.shell().sidebar()->item(0)->selected());
    EXPECT_FALSE(h.shell().sidebar()->item(1)->selected());
    EXPECT_EQ(pageTitle(h.shell().currentPage()), "مسیرها");
    EXPECT_EQ(h.shell().sidebar()->item(1)->text(), "مکان‌ها");
    // The application and the shared widgets have separate translations, and both have to follow
    // the language.
    EXPECT_TRUE(AppLocalizations::current().isFa());
    EXPECT_TRUE(ui::UiLocalizations::current().isFa());
    EXPECT_EQ(h.window().layoutDirection(), Qt::RightToLeft);
    EXPECT_TRUE(ui::Fmt::rtl());
    // The sidebar stands on the right in Persian.
    const QPoint sidebar = h.shell().sidebar()->mapTo(&h.window(), QPoint(0, 0));
    // The left edge of the sidebar lies its own width before the right edge of the window, so it
    // stands flush with that side.
    EXPECT_EQ(sidebar.x(), 1280 - Sidebar::kWidth);
    // Pages are made on their first visit only.
    EXPECT_EQ(h.shell().navigator(DesktopTab::places)->root(), nullptr);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST(AppWindow, TabsKeepTheirStateAndReselectingReturnsToTheRoot) {
    AppHarness h;
    ASSERT_TRUE(h.start());
    // The navigator and its root page are kept as pointers, to be compared after the tab has been
    // left and entered again.
    TabNavigator* routes = h.shell().navigator(DesktopTab::routes);
    QWidget* routesRoot = routes->root();
    auto* opened = new QLabel(QStringLiteral("a page above the root"));
    routes->push(opened);

    h.clickTab(DesktopTab::places);
    EXPECT_EQ(h.router().location(), "/places");
    EXPECT_TRUE(h.shell().sidebar()->item(tabIndex(DesktopTab::places))->selected());
    EXPECT_FALSE(h.shell().sidebar()->item(0)->selected());
    EXPECT_EQ(pageTitle(h.shell().currentPage()), "مکان‌ها");

    // Coming back shows the tab as it was left, with the same page objects.
    h.clickTab(DesktopTab::routes);
    EXPECT_EQ(routes->root(), routesRoot);
    EXPECT_EQ(h.shell().currentPage(), opened);
    // Depth counts the pages above the root, so it is 1 with the label pushed and 0 at the root
    // itself.
    EXPECT_EQ(routes->depth(), 1);

    // Choosing the tab that shows takes it back to its root.
    h.clickTab(DesktopTab::routes);
    EXPECT_EQ(routes->depth(), 0);
    EXPECT_EQ(h.shell().currentPage(), routesRoot);
    EXPECT_EQ(h.router().location(), "/routes");
}

TEST(AppWindow, GoingToSettingsFromAnywhereSelectsSettings) {
    AppHarness h;
    ASSERT_TRUE(h.start());
    // Starts from a third tab, so that Settings is neither the first tab nor the one showing when
    // its path is opened.
    h.clickTab(DesktopTab::devices);
    auto* above = new QLabel(QStringLiteral("pushed"));
    // Settings has not been visited, so it has no root page yet; one has to be made before another
    // page can go on top of it.
    h.shell().navigator(DesktopTab::settings)->ensureRoot();
    h.shell().navigator(DesktopTab::settings)->push(above);
    EXPECT_TRUE(h.router().go(QStringLiteral("/settings")));
    EXPECT_EQ(h.router().location(), "/settings");
    EXPECT_TRUE(h.shell().sidebar()->item(tabIndex(DesktopTab::settings))->selected());
    // The pushed label would give an empty title, so this shows that going to the path also
    // brought the tab back to its root.
    EXPECT_EQ(pageTitle(h.shell().currentPage()), "تنظیمات");
    // A path of no tab changes nothing.
    EXPECT_FALSE(h.router().go(QStringLiteral("/nowhere")));
    // The refused path leaves the location as it was, and go() reports the refusal with false.
    EXPECT_EQ(h.router().location(), "/settings");
}

// What the sidebar shows once its fills have faded: the chosen tab's item filled, the one left
// and every other without a fill, whichever way the tab was reached.
TEST(AppWindow, OnlyTheCurrentTabsSidebarItemStaysFilled) {
    AppHarness h;
    ASSERT_TRUE(h.start());
    Sidebar* sidebar = h.shell().sidebar();
    // Looks at one pixel per item in a picture of the whole sidebar and returns the indexes of
    // those whose colour is not the plain surface. It reads what is drawn, so a fill left behind
    // is found even when the item's selected flag is right.
    const auto filledItems = [sidebar] {
        const QImage picture = sidebar->grab().toImage();
        QList<int> filled;
        for (int i = 0; i < sidebar->items().size(); ++i) {
            SidebarItem* item = sidebar->item(i);
            // The point lies 4 pixels in from the edge where reading starts, at half height. For
            // an item 200 wide that is x 4 from left to right and x 195 from right to left.
            const QPoint inside =
                item->mapTo(sidebar, QPoint(item->isRightToLeft() ? item->width() - 5 : 4, item->height() / 2));
            // The mask drops the alpha byte, so only red, green and blue are compared.
            if ((picture.pixel(inside) & 0xFFFFFF) != ui::AppColors::surface) filled << i;
        }
        return filled;
    };
    // Fills fade, so the picture is taken again until it agrees. Comparing the whole list makes
    // the wait last until the old item has lost its fill as well as the new one gained it.
    const auto settlesOn = [&](int index) { return waitUntil([&] { return filledItems() == QList<int>{index}; }); };
    EXPECT_TRUE(settlesOn(0)) << "the first tab at the start";
    h.clickTab(DesktopTab::places);
    EXPECT_TRUE(settlesOn(tabIndex(DesktopTab::places))) << "clicked";
    ASSERT_TRUE(h.router().go(QStringLiteral("/settings")));
    EXPECT_TRUE(settlesOn(tabIndex(DesktopTab::settings))) << "gone to by its path";
    h.clickTab(DesktopTab::routes);
    EXPECT_TRUE(settlesOn(0)) << "back to the first";
}

// The name also becomes the end of the test's name, so it must be unique and made of letters,
// digits and underscores only.
struct LanguageCase {
    const char* name;
    // No value means that no file exists at all, which is a different case from a file with
    // unusable content.
    std::optional<QByteArray> file;
    // In order of preference, as the user set them in the system.
    QStringList system;
    const char* shown;  // "fa" or "en" once the file is read
};
// A failing case is named, not dumped as bytes.
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

// Needs no set-up of its own; it only ties the parameter type to the test below.
class LanguageAtStart : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageAtStart, FollowsTheStoredChoiceOnceRead) {
    AppHarness::Options options;
    options.languageFile = GetParam().file;
    options.systemLanguages = GetParam().system;
    AppHarness h(options);
    ASSERT_TRUE(h.start());
    // The window is up before the file has been read, so the language seen right after the start
    // may not be the stored one yet.
    ASSERT_TRUE(waitUntil([&] { return h.language().restored(); }));
    h.settle();
    const bool fa = QString::fromLatin1(GetParam().shown) == "fa";
    EXPECT_EQ(h.app().languageCode(), GetParam().shown);
    EXPECT_EQ(AppLocalizations::current().isFa(), fa);
    EXPECT_EQ(h.window().layoutDirection(), fa ? Qt::RightToLeft : Qt::LeftToRight);
    EXPECT_EQ(h.window().windowTitle(), fa ? "وپرا" : "Vepra");
    EXPECT_EQ(h.shell().sidebar()->item(0)->text(), fa ? "مسیرها" : "Routes");
    EXPECT_EQ(pageTitle(h.shell().currentPage()), fa ? "مسیرها" : "Routes");
    const QPoint sidebar = h.shell().sidebar()->mapTo(&h.window(), QPoint(0, 0));
    // The sidebar is on the side where reading starts: at 0 in English, and at 1280 less its width
    // in Persian.
    EXPECT_EQ(sidebar.x(), fa ? 1280 - Sidebar::kWidth : 0);
}

// Without a usable choice the result is Persian, even on an English system: no file, an unknown
// name, a number and broken JSON all end there. Only "system" looks at the system's list, where
// the first Persian or English entry wins: de-DE, en-GB gives English and fa-IR, en-US gives
// Persian. A list with neither gives English.
INSTANTIATE_TEST_SUITE_P(
    Files, LanguageAtStart,
    ::testing::Values(LanguageCase{"none", std::nullopt, {"en-US"}, "fa"},
                      LanguageCase{"english", QByteArray(R"({"language":"en"})"), {"fa-IR"}, "en"},
                      LanguageCase{"unknownName", QByteArray(R"({"language":"de"})"), {"en-US"}, "fa"},
                      LanguageCase{"notText", QByteArray(R"({"language":7})"), {"en-US"}, "fa"},
                      LanguageCase{"damaged", QByteArray("{not json"), {"en-US"}, "fa"},
                      LanguageCase{"systemEnglish", QByteArray(R"({"language":"system"})"), {"de-DE", "en-GB"}, "en"},
                      LanguageCase{"systemPersian", QByteArray(R"({"language":"system"})"), {"fa-IR", "en-US"}, "fa"},
                      LanguageCase{"systemNeither", QByteArray(R"({"language":"system"})"), {"de-DE"}, "en"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(AppWindow, ChoosingALanguageFlipsTheWindowAtOnceAndStoresTheChoice) {
    AppHarness::Options options;
    // English here, so that the last choice, system, has a visible effect after Persian.
    options.systemLanguages = {QStringLiteral("en-US")};
    AppHarness h(options);
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.language().restored(); }));
    // Kept to show that a change of language renames this page and does not build another.
    QWidget* routesPage = h.shell().currentPage();

    h.choose(ui::AppLanguage::en);
    EXPECT_EQ(h.window().layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(h.window().windowTitle(), "Vepra");
    EXPECT_EQ(h.shell().sidebar()->item(tabIndex(DesktopTab::automation))->text(), "Automation");
    EXPECT_EQ(pageTitle(routesPage), "Routes");
    EXPECT_EQ(h.shell().currentPage(), routesPage) << "the pages stay the same objects";
    // The file is read without a wait, so this relies on choose() returning only after the choice
    // has been written.
    EXPECT_EQ(languageFile(h), R"({"language":"en"})");

    h.choose(ui::AppLanguage::fa);
    EXPECT_EQ(h.window().layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(pageTitle(routesPage), "مسیرها");

    // System no longer forces a language: an English system shows English.
    h.choose(ui::AppLanguage::system);
    EXPECT_EQ(h.app().languageCode(), "en");
    // The word system is stored and not the language it led to, so a later change in the system's
    // languages is followed.
    EXPECT_EQ(languageFile(h), R"({"language":"system"})");
    EXPECT_EQ(h.language().state(), ui::AppLanguage::system);
}

#ifndef Q_OS_WIN
TEST(AppWindow, AChoiceAnEarlierBuildLeftInDocumentsMovesToTheSupportFolderAndHolds) {
    AppHarness h;
    const QString old = h.documentsPath() + QStringLiteral("/language.json");
    // Written before the start, because the move takes place while the application reads its
    // stored language.
    foundation::writeFileAtomically(old, R"({"language":"en"})");
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.language().restored(); }));
    EXPECT_EQ(h.app().languageCode(), "en");
    // The old file is moved and not copied, so there are never two choices that could disagree.
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_EQ(languageFile(h), R"({"language":"en"})");
    // The slash keeps a neighbouring folder whose name merely begins the same from passing.
    EXPECT_TRUE(h.languagePath().startsWith(h.supportPath() + QLatin1Char('/')));

    // Later choices go to the new place only.
    h.choose(ui::AppLanguage::fa);
    EXPECT_EQ(languageFile(h), R"({"language":"fa"})");
    // An empty folder shows both that the move left nothing behind and that the later choice did
    // not write there again.
    EXPECT_TRUE(QDir(h.documentsPath()).isEmpty());
}
#endif

TEST(AppWindow, PersianLoadsQtsOwnTranslationsForStandardDialogs) {
    AppHarness h;
    ASSERT_TRUE(h.start());
    // translate() gives back its source text when no loaded translation has an entry, so getting
    // "Cancel" in a Persian run means that Qt's own catalogue was not found.
    const QString persian = QCoreApplication::translate("QPlatformTheme", "Cancel");
    if (persian == "Cancel") GTEST_SKIP() << "Qt's Persian translations are not installed";
    EXPECT_NE(persian, "Cancel");
    h.choose(ui::AppLanguage::en);
    // The source text is back, so the Persian catalogue no longer answers after the switch.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
}

TEST(AppWindow, TheNoticeShowsUntilAcceptedAndItsTermsLinkReachesTheOpener) {
    AppHarness::Options options;
    options.noticeAccepted = false;
    AppHarness h(options);
    ASSERT_TRUE(h.start());
    ui::FirstLaunchGate* gate = h.app().gate();
    // The value is optional, so this tells a notice known to be unaccepted from one whose state
    // has not been read yet.
    ASSERT_EQ(gate->accepted(), std::optional<bool>(false));
    ASSERT_NE(gate->notice(), nullptr);
    EXPECT_EQ(gate->shown(), gate->notice());
    // The shell already exists behind the notice but stays hidden until it is accepted.
    EXPECT_FALSE(h.shell().isVisible());

    QTest::mouseClick(gate->notice()->termsButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !h.opener().opened.isEmpty(); }));
    // Comparing the whole list also shows that one click opens the address just once.
    EXPECT_EQ(h.opener().opened, QStringList{termsOfUseAddress()});
    EXPECT_TRUE(termsOfUseAddress().startsWith("https://"));
    EXPECT_TRUE(termsOfUseAddress().endsWith("/vepra/terms"));

    // A new language makes the notice anew in it.
    EXPECT_EQ(gate->notice()->acceptButton()->text(), "متوجه شدم");
    h.choose(ui::AppLanguage::en);
    // The notice is asked for again after each change of language, because a pointer taken before
    // it would be to the old one.
    ASSERT_NE(gate->notice(), nullptr);
    EXPECT_EQ(gate->notice()->acceptButton()->text(), "I understand");
    EXPECT_EQ(gate->shown(), gate->notice());

    QTest::mouseClick(gate->notice()->acceptButton(), Qt::LeftButton);
    // The shell appears at once on the click, while the stored acceptance is waited for below.
    EXPECT_TRUE(h.shell().isVisible());
    // Until the file exists it reads as empty bytes, which do not contain "true", so the polling
    // goes on.
    ASSERT_TRUE(waitUntil([&] {
        return foundation::readFileIfExists(h.supportPath() + "/notice.json").value_or(QByteArray()).contains("true");
    }));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST(AppWindow, WhenNoBrowserOpensTheTermsTheNoticeShowsTheirAddressToCopy) {
    const struct {
        const char* language;
        const char* message;
    } cases[] = {
        {"en", "No web browser opened. Copy the address into one:"},
        {"fa", "هیچ مرورگری باز نشد. نشانی را کپی کنید و در مرورگر باز کنید:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        AppHarness::Options options;
        options.noticeAccepted = false;
        options.languageFile = QByteArray(R"({"language":")") + c.language + QByteArray(R"("})");
        AppHarness h(options);
        // Set before the start. The fake opener still records the address it was asked for, as
        // checked below, but reports that nothing opened.
        h.opener().noBrowser = true;
        ASSERT_TRUE(h.start());
        // The language must be settled before the notice is fetched: a later change would replace
        // the notice and leave the pointer below stale.
        ASSERT_TRUE(waitUntil([&] { return h.language().restored() && h.app().languageCode() == c.language; }));
        ui::FirstLaunchGate* gate = h.app().gate();
        ASSERT_TRUE(waitUntil([&] { return gate->notice() != nullptr; }));
        ui::FirstLaunchNotice* notice = gate->notice();
        // The address is hidden until opening it has failed.
        EXPECT_FALSE(notice->addressField()->isVisible());
        QTest::mouseClick(notice->termsButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return notice->addressField()->isVisible(); }));
        EXPECT_EQ(h.opener().opened, QStringList{termsOfUseAddress()});
        EXPECT_EQ(notice->addressMessage()->text(), QString::fromUtf8(c.message));
        EXPECT_TRUE(notice->addressMessage()->isVisible());
        EXPECT_EQ(notice->addressField()->text(), termsOfUseAddress());
        // All of it is selected, so the copy shortcut takes the whole address at once.
        EXPECT_EQ(notice->addressField()->selectedText(), termsOfUseAddress()) << "ready to copy";
        EXPECT_TRUE(notice->addressField()->isReadOnly());
        // Below the link, inside the notice's column, wide enough to read the address whole.
        const QRect link = notice->termsButton()->geometry();
        // Both rectangles are in their parent's coordinates, so comparing them needs the link, the
        // field and the accept button to share one parent.
        const QRect field = notice->addressField()->geometry();
        EXPECT_GT(field.top(), link.bottom());
        // The width the address takes in the field's own font; anything less would cut it off.
        EXPECT_GE(field.width(), notice->addressField()->fontMetrics().horizontalAdvance(termsOfUseAddress()));
        EXPECT_LT(field.bottom(), notice->acceptButton()->geometry().top());
        // Not a fault of the program: nothing reported, nothing in the snack bar.
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    }
}

TEST(AppWindow, TheControlServerListensRightAfterStartWhenStoredAsOn) {
    AppHarness h;
    // Stored before the start, since this test is about the server coming up by itself, with no
    // click on a switch.
    writeAutomationEnabled(automationSettingsPath(h.supportPath()), true);
    ASSERT_TRUE(h.start());
    auto& controller = h.container().read(desktopAutomationControllerProvider);
    // The server comes up after the window does, so its state is polled rather than read once.
    ASSERT_TRUE(waitUntil([&] { return controller.state().listening; }));
    QTcpSocket socket;
    // A real connection over the loopback address shows that the port is open, which the listening
    // flag alone would not. connectToHost returns at once, and the wait lets the connection
    // complete.
    socket.connectToHost(QHostAddress::LocalHost, h.controlPort());
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
}

TEST(AppWindow, TheControlServerStaysOffWhenNotStored) {
    AppHarness h;
    ASSERT_TRUE(h.start());
    // Gives a server that was wrongly started the time to come up; checked right after the start,
    // the flag could be false merely because it was too early.
    h.settle();
    EXPECT_FALSE(h.container().read(desktopAutomationControllerProvider).state().listening);
}

}  // namespace
}  // namespace vepra
