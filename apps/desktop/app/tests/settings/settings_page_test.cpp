// The settings tab through its widgets: the language picker, the routing card against the
// stored settings and a fake OSRM server, the backup card over the real backup service, and the
// account slot.
#include "app/root/screen_uses.h"
#include "app/settings/settings_page.h"
#include "app/settings/settings_page_seams.h"
#include "features/account/presentation/account_settings_card.h"
#include "features/backup/presentation/backup_settings_card.h"
#include "features/common/application/common_providers.h"
#include "features/routes/application/routes_providers.h"
#include "features/routing/application/routing_providers.h"
#include "features/routing/presentation/routing_attribution.h"
#include "features/routing/presentation/routing_settings_card.h"
#include "foundation/account/account_access.h"
#include "foundation/core/json.h"
#include "shell/frame/busy_spinner.h"
#include "shell/frame/desktop_shell.h"
#include "shell/language/app_language_setting.h"
#include "shell/overlay/snack_host.h"
#include "shell/router/desktop_tab.h"
#include "testing/app/app_harness.h"
#include "testing/fake_http_server.h"
#include "testing/fake_services.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"
#include "ui/routing/routing_service_picker.h"
#include "ui/widgets/app_chip.h"
#include "ui/widgets/language_picker.h"
#include "ui/widgets/segmented_control.h"
#include "ui/widgets/style_util.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>

namespace vepra {
namespace {

using route_core::RoutingService;
using testing_support::AppHarness;
using testing_support::runTask;
using testing_support::waitUntil;

// A file that is missing or cannot be opened reads as empty bytes instead of failing, so a wait
// that polls through this keeps trying until the file has appeared.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates, so what was in the file before is gone. A failed assertion here leaves only
// this helper: the calling test goes on and shows the failure later through its own checks.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Builds a track of two points. The name goes into the XML unescaped, so it must hold no markup
// characters such as & or <. Two calls with different names differ in the name alone, their points
// being the same.
QByteArray settingsGpx(const QString& name) {
    return "<?xml version=\"1.0\"?><gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>" +
           name.toUtf8() +
           "</name><trkseg><trkpt lat=\"52.37\" lon=\"4.89\"/><trkpt lat=\"52.371\" lon=\"4.891\"/></trkseg></trk></gpx>";
}

// A null code leaves the language file at the harness default, while "en" gives {"language":"en"}.
// The code is pasted into the JSON as it is, without escaping.
AppHarness::Options settingsIn(const char* code) {
    AppHarness::Options o;
    if (code) o.languageFile = QByteArray(R"({"language":")") + code + "\"}";
    return o;
}

// One run with the settings tab open.
struct Settings {
    AppHarness h;
    // The waits run in the order the page needs: the stored language has been read before the tab
    // opens, the page exists before anything is asked of it, and the routing settings are loaded
    // before a test looks at the status line. Fatal assertions cannot be used in a constructor, so
    // a wait that fails is recorded and the test carries on.
    explicit Settings(AppHarness::Options o, const char* expected = "en") : h(std::move(o)) {
        EXPECT_TRUE(h.start());
        EXPECT_TRUE(
            waitUntil([&] { return h.language().restored() && h.app().languageCode() == QLatin1String(expected); }));
        h.clickTab(DesktopTab::settings);
        EXPECT_TRUE(waitUntil([&] { return qobject_cast<SettingsPage*>(h.shell().currentPage()) != nullptr; }));
        EXPECT_TRUE(waitUntil([&] { return !routingKey().state().isLoading(); }));
        h.settle();
    }
    // The page is looked up on each call and dereferenced without a check, so this and card() hold
    // only while Settings is the tab that shows and no other page is on top of it.
    SettingsPage& page() { return *qobject_cast<SettingsPage*>(h.shell().currentPage()); }
    RoutingSettingsCard& card() { return *page().routingCard(); }
    RoutingKey& routingKey() { return h.container().read(routingKeyProvider); }
    QString routingFile() const { return h.supportPath() + QStringLiteral("/routing.json"); }
    // Reads the disk, not the provider, so a comparison with this shows what a next start would
    // find.
    foundation::Json storedRouting() const { return foundation::decodeJson(readAll(routingFile())); }
    QString status() { return ui::plainText(card().statusLabel()); }
    // The enum value is the index of the chip, so the picker has to list its chips in enum order:
    // regional is chip 0 and graphhopper chip 1. A new service placed differently in the two would
    // make this click the wrong chip.
    void pick(RoutingService service) {
        QTest::mouseClick(card().picker()->chips()[static_cast<size_t>(service)], Qt::LeftButton);
        h.settle();
    }
    // Goes through key events, as a user would, because QLineEdit signals textEdited for those and
    // not for setText. Selecting all and pressing Backspace clears the field first, so an empty
    // text leaves it empty.
    void type(const QString& text) {
        card().field()->setFocus();
        card().field()->selectAll();
        QTest::keyClick(card().field(), Qt::Key_Backspace);
        QTest::keyClicks(card().field(), text);
    }
    // An action added to a line edit cannot be clicked itself. Qt makes a tool button for it
    // inside the field, found here by the action it carries; null means no button carries the eye
    // action.
    QToolButton* eye() {
        for (QToolButton* b : card().field()->findChildren<QToolButton*>()) {
            if (b->defaultAction() == card().eyeAction()) return b;
        }
        return nullptr;
    }
    // Also true when no save has begun, so a caller first waits for some sign of the save, such as
    // its snack message, and then for this.
    bool saved() {
        return waitUntil([&] { return !card().saving(); });
    }
};

TEST(SettingsPage, ChoosingALanguageFlipsTheWindowAndIsReadBackOnTheNextStart) {
    // Declared outside the block because the first run is torn down at its end: these bytes are
    // all that the second run gets from it.
    QByteArray written;
    {
        // First start: no choice stored, so Persian.
        Settings s(settingsIn(nullptr), "fa");
        // The reference is kept across the change of language, so the title and version checks
        // below also show that the page is translated in place and not replaced.
        SettingsPage& page = s.page();
        EXPECT_EQ(page.title(), QStringLiteral("تنظیمات"));
        // The segments stand in the order system, Persian, English. With nothing stored, Persian
        // is marked, not system.
        EXPECT_EQ(page.languagePicker()->segments()->selectedIndex(), 1);
        EXPECT_EQ(ui::plainText(page.versionLabel()), QStringLiteral("وپرا 1.0.2 (24)"));
        EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);

        QTest::mouseClick(page.languagePicker()->segments()->segmentButton(2), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return s.h.app().languageCode() == "en"; }));
        EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        EXPECT_EQ(page.title(), "Settings");
        EXPECT_EQ(ui::plainText(page.versionLabel()), "Vepra 1.0.2 (24)");
        EXPECT_EQ(ui::plainText(s.card().statusLabel()), "No key yet: Directions and reroutes are off");
        // The picker and the file are each waited for on their own, so the test does not depend on
        // either being done at the moment the language code changes.
        ASSERT_TRUE(waitUntil([&] { return page.languagePicker()->segments()->selectedIndex() == 2; }));
        const QString file = s.h.languagePath();
        // The letters "en" occur neither in the key "language" nor in "fa" or "system", so this
        // passes only once the English choice is on disk.
        ASSERT_TRUE(waitUntil([&] { return readAll(file).contains("en"); }));
        EXPECT_EQ(foundation::decodeJson(readAll(file)), foundation::Json({{"language", "en"}}));
        written = readAll(file);
        EXPECT_TRUE(s.h.errors().isEmpty()) << s.h.errors().join('\n').toStdString();
    }
    // The next start reads the choice back.
    AppHarness::Options again;
    // The raw bytes are handed on, not JSON built anew, so the reader is tried on exactly what the
    // writer produced.
    again.languageFile = written;
    Settings next(std::move(again), "en");
    EXPECT_EQ(next.page().languagePicker()->segments()->selectedIndex(), 2);
    EXPECT_EQ(next.page().title(), "Settings");

    // System follows the system's languages (English here) and is stored as such.
    QTest::mouseClick(next.page().languagePicker()->segments()->segmentButton(0), Qt::LeftButton);
    const QString file = next.h.languagePath();
    ASSERT_TRUE(waitUntil([&] { return readAll(file).contains("system"); }));
    // The choice and the language shown are separate values: the state stays system while the code
    // resolves to "en".
    EXPECT_EQ(next.h.language().state(), ui::AppLanguage::system);
    EXPECT_EQ(next.h.app().languageCode(), "en");
}

// A Persian paragraph that wraps starts every line at the right edge, as an English one starts
// every line at the left: the routing card's help in both languages, as the card draws it.
TEST(SettingsPage, AWrappedParagraphStartsEveryLineAtItsReadingEdge) {
    for (const char* language : {"fa", "en"}) {
        SCOPED_TRACE(language);
        Settings s(settingsIn(language), language);
        auto* help = s.card().findChild<QLabel*>(QStringLiteral("routingHelp"));
        ASSERT_NE(help, nullptr);
        ASSERT_TRUE(help->isVisible());
        const bool rightToLeft = QByteArray(language) == "fa";
        // Text is judged by its pixels, since a label's alignment property does not show where the
        // lines were really drawn. Widget coordinates are used directly as pixel positions, which
        // needs a device pixel ratio of 1.
        const QImage card = s.card().grab().toImage();
        // The picture is of the whole card, so the label's contents rectangle is moved into the
        // card's coordinates.
        const QRect area(help->mapTo(&s.card(), help->contentsRect().topLeft()), help->contentsRect().size());
        const int lineSpacing = QFontMetrics(help->font()).lineSpacing();
        // Whole lines only: a height of 50 at a spacing of 16 gives 3 bands, starting 0, 16 and 32
        // below the top, and the last 2 pixels are not looked at.
        const int lines = area.height() / lineSpacing;
        ASSERT_GE(lines, 2) << "the help wraps at the window's first size";
        for (int line = 0; line < lines; ++line) {
            // Stays -1 when the band holds no dark pixel, which the first check after the scan
            // reports as a line without text.
            int edge = -1;
            for (int y = area.top() + line * lineSpacing; y < area.top() + (line + 1) * lineSpacing; ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    // Grey levels of 160 and up count as background, the faint rim of smoothed
                    // letters included. The scan therefore expects dark text on a light card.
                    if (qGray(card.pixel(x, y)) >= 160) continue;
                    // Distance from the edge where reading starts. For an area from x 10 to 109, a
                    // dark pixel at 108 counts as 1 in Persian, and one at 11 counts as 1 in
                    // English.
                    const int fromStart = rightToLeft ? area.right() - x : x - area.left();
                    edge = edge < 0 ? fromStart : std::min(edge, fromStart);
                }
            }
            EXPECT_GE(edge, 0) << "line " << line;
            // Two pixels are allowed because a glyph may leave a small space of its own beside its
            // first stroke. A line aligned to the wrong edge would normally start much further in.
            EXPECT_LE(edge, 2) << "line " << line << " starts in from its edge";
        }
    }
}

TEST(SettingsPage, TheAccountCardComesFirstOnlyWithAnAccountToShow) {
    // The first three flags are the conditions and the last is the expected result. The card shows
    // only when all three hold, and each of the later cases breaks that in its own way.
    struct Case {
        const char* name;
        bool available;
        bool bound;
        bool gives;
        bool shown;
    };
    const Case cases[] = {
        {"bound, available", true, true, true, true},
        {"not bound", true, false, false, false},
        {"no account service", false, true, true, false},
        {"bound, gives none", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness::Options o = settingsIn("en");
        // The seam has to be set before the tab opens, because the page builds its cards from it.
        // The case is captured by value in both lambdas, so the builder keeps its own copy for
        // when the page calls it.
        o.configure = [c](ProviderContainer& container) {
            // The account service is held by its class and not by the container, so it is cleared
            // there.
            if (!c.available) foundation::AccountAccess::setInstance(nullptr);
            if (!c.bound) {
                // The application binds a builder of its own, so the unbound case has to clear it;
                // leaving the seam alone would show the real account card.
                container.read(settingsPageSeamsProvider).accountCard = nullptr;
                return;
            }
            container.read(settingsPageSeamsProvider).accountCard = [c](QWidget* parent) -> QWidget* {
                // A builder may return null, and the page then adds no card and leaves no empty
                // slot, as the count of 4 below shows.
                if (!c.gives) return nullptr;
                auto* card = new QLabel(QStringLiteral("account"), parent);
                card->setObjectName(QStringLiteral("fakeAccountCard"));
                return card;
            };
        };
        Settings s(std::move(o));
        const QList<QWidget*> cards = s.page().cards();
        ASSERT_EQ(cards.size(), c.shown ? 5 : 4);
        EXPECT_EQ(cards[0]->objectName(), c.shown ? "fakeAccountCard" : "languageCard");
        // An account card moves the language card from slot 0 to slot 1, while the version card
        // stays last either way.
        EXPECT_EQ(cards[c.shown ? 1 : 0], s.page().languageCard());
        EXPECT_EQ(cards.last()->objectName(), "versionCard");
        EXPECT_LE(s.page().routingCard()->width(), SettingsPage::kColumnWidth);
    }
}

// The application's own binding: the maker's account card, signed out, above the language.
TEST(SettingsPage, TheApplicationShowsTheAccountCardFirst) {
    Settings s(settingsIn("en"));
    const QList<QWidget*> cards = s.page().cards();
    ASSERT_EQ(cards.size(), 5);
    auto* card = qobject_cast<AccountSettingsCard*>(cards[0]);
    ASSERT_NE(card, nullptr);
    // isVisibleTo asks whether the button would show if the card did, so the answer does not
    // depend on the state of the widgets around the card.
    EXPECT_TRUE(card->signInButton()->isVisibleTo(card));
    EXPECT_FALSE(card->signOutButton()->isVisibleTo(card));
}

// One long run in which each step builds on what the steps before it stored: first a Neshan key,
// then a GraphHopper key beside it, then the switch back. Moving a step changes the file that the
// later ones expect.
TEST(SettingsPage, AKeyIsTypedHiddenSavedOwnerOnlyAndSwitchedTo) {
    Settings s(settingsIn("en"));
    RoutingSettingsCard& card = s.card();
    // Nothing stored: Neshan, an empty field, nothing to save.
    EXPECT_TRUE(card.picker()->chips()[0]->isChecked());
    EXPECT_EQ(card.field()->text(), "");
    EXPECT_EQ(s.status(), "No key yet: Directions and reroutes are off");
    EXPECT_FALSE(card.saveButton()->isEnabled());
    EXPECT_EQ(ui::plainText(card.fieldLabel()), "Neshan API key");

    s.type(QStringLiteral("neshan-key"));
    EXPECT_EQ(s.status(), "Not saved yet");
    EXPECT_TRUE(card.saveButton()->isEnabled());
    EXPECT_EQ(card.field()->echoMode(), QLineEdit::Password);
    // Enter saves.
    QTest::keyClick(card.field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return s.status() == "In use"; }));
    EXPECT_TRUE(card.statusIcon()->isVisible());
    // Neshan is stored under the name regional. The comparison is exact, so a service without a
    // key must be left out of the file and not written as an empty string.
    EXPECT_EQ(s.storedRouting(), foundation::Json({{"service", "regional"}, {"regionalKey", "neshan-key"}}));

    // GraphHopper: its own label and help, a hidden key with the eye to show it.
    s.pick(RoutingService::graphhopper);
    EXPECT_TRUE(card.picker()->chips()[1]->isChecked());
    EXPECT_FALSE(card.picker()->chips()[0]->isChecked());
    EXPECT_EQ(ui::plainText(card.fieldLabel()), "GraphHopper API key");
    EXPECT_TRUE(
        ui::plainText(card.helpLabel()).startsWith("Directions and live reroutes use GraphHopper with your own key."));
    EXPECT_EQ(card.field()->text(), "");
    // The Neshan key was saved a moment ago, yet the status reads as without a key: it speaks of
    // the service whose chip is chosen, not of the one in use.
    EXPECT_EQ(s.status(), "No key yet: Directions and reroutes are off");
    s.type(QStringLiteral("  gh-key  "));
    EXPECT_EQ(card.field()->echoMode(), QLineEdit::Password);
    QToolButton* eye = s.eye();
    ASSERT_NE(eye, nullptr);
    ASSERT_TRUE(eye->isVisible());
    EXPECT_EQ(card.eyeAction()->toolTip(), "Show key");
    QTest::mouseClick(eye, Qt::LeftButton);
    EXPECT_EQ(card.field()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(card.eyeAction()->toolTip(), "Hide key");
    QTest::mouseClick(card.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.status() == "In use"; }));
    // Trimmed when stored; the field keeps what was typed, which does not count as edited.
    EXPECT_EQ(card.field()->text(), "  gh-key  ");
    // Saving one service's key keeps the other's, so switching back later needs no typing.
    EXPECT_EQ(
        s.storedRouting(),
        foundation::Json({{"service", "graphhopper"}, {"graphhopperKey", "gh-key"}, {"regionalKey", "neshan-key"}}));
    // Only the bits of group and others are tested. A file of mode 0600 leaves nothing under this
    // mask, while 0644 would leave the two read bits and fail.
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(s.routingFile()) & others, QFile::Permissions());
    EXPECT_EQ(s.routingKey().state().valueOrNull()->service, RoutingService::graphhopper);

    // Back to Neshan: its stored key, shown as the eye left it, and a button that switches to it.
    s.pick(RoutingService::regional);
    EXPECT_EQ(card.field()->text(), "neshan-key");
    EXPECT_EQ(card.field()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(s.status(), "Key saved · not in use");
    // Picking a chip changes what the card shows, not the service in use. When the field holds the
    // stored key of a service not in use, the button offers the switch instead of a save.
    EXPECT_EQ(card.saveButton()->text(), "Use Neshan");
    ASSERT_TRUE(card.saveButton()->isEnabled());
    QTest::mouseClick(card.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.status() == "In use"; }));
    EXPECT_EQ(s.routingKey().state().valueOrNull()->service, RoutingService::regional);
    EXPECT_EQ(card.saveButton()->text(), "Save");
    // The key is stored and its service is in use, so there is nothing left for the button to do.
    EXPECT_FALSE(card.saveButton()->isEnabled());

    // Typing dropped by tapping the chosen chip again.
    s.type(QStringLiteral("half"));
    s.pick(RoutingService::regional);
    // Picking a chip, even the one already chosen, fills the field again from the stored settings,
    // and the unsaved "half" is lost.
    EXPECT_EQ(card.field()->text(), "neshan-key");
    EXPECT_EQ(s.status(), "In use");
    EXPECT_TRUE(s.h.errors().isEmpty()) << s.h.errors().join('\n').toStdString();

    // The credit line follows the service in use.
    RoutingAttribution credit(routingUses(s.h.container()));
    // The label was made while Neshan was in use and the same object is read again after the
    // switch, so the last wait proves that it updates itself.
    EXPECT_EQ(ui::plainText(&credit), "Map data © OpenStreetMap contributors, routing by Neshan");
    s.pick(RoutingService::graphhopper);
    // The GraphHopper key is already stored and the field unedited, so Enter does here what the
    // switching button does.
    QTest::keyClick(card.field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return ui::plainText(&credit).endsWith("routing by GraphHopper"); }));
}

TEST(SettingsPage, AnOsrmAddressIsShownInTheClearAndTheServerIsUsed) {
    // Declared before the application so that it is destroyed after it: the server outlives
    // whatever may still be talking to it.
    testing_support::FakeHttpServer osrm;
    // The distance of 1500 is the number to recognise further down, as proof that the answer came
    // from this server.
    osrm.answer(
        testing_support::FakeReply::json(200, testing_support::osrmRoute({{52.0, 4.0}, {52.01, 4.01}}, 1500, 120)));
    Settings s(settingsIn("en"));
    RoutingSettingsCard& card = s.card();
    s.pick(RoutingService::osrm);
    EXPECT_EQ(ui::plainText(card.fieldLabel()), "OSRM server address");
    EXPECT_EQ(card.field()->echoMode(), QLineEdit::Normal);
    // An address is no secret, so the field has no eye for this service.
    EXPECT_FALSE(card.eyeAction()->isVisible());
    // An empty path gives the bare address of the running server; the routing code adds the rest,
    // as the path of the recorded request shows.
    const QString address = osrm.url(QString()).toString();
    s.type(address);
    EXPECT_EQ(card.field()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(s.status(), "Not saved yet");
    QTest::mouseClick(card.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.status() == "In use"; }));
    EXPECT_EQ(s.storedRouting(), foundation::Json({{"service", "osrm"}, {"osrmUrl", address.toStdString()}}));

    // The provider comes from the application's own reading of its settings, not from one built
    // here, so the call below shows that the saved address is used. Null would mean that routing
    // is off.
    const std::shared_ptr<route_core::RoutingProvider> road = runTask(readRouting(s.h.container()));
    ASSERT_NE(road, nullptr);
    const route_core::RoutingResult result = runTask(
        road->route({testing_support::at(52.0, 4.0), testing_support::at(52.01, 4.01)}, route_core::TravelMode::car));
    EXPECT_DOUBLE_EQ(result.distanceMeters, 1500);
    // Just one request in all: saving the address did not contact the server, only the route did.
    ASSERT_EQ(osrm.requests().size(), 1u);
    EXPECT_TRUE(osrm.last().path.startsWith("/route/v1/driving/"));

    // An empty field turns routing off; with no value left the file goes.
    s.type(QString());
    QTest::keyClick(card.field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return s.status() == "No server address yet: Directions and reroutes are off"; }));
    // The status above still speaks of a server address, so OSRM stays the chosen service on the
    // card even though no file names it any more.
    EXPECT_FALSE(QFile::exists(s.routingFile()));
    // With routing off the provider holds null instead of a service that fails when asked.
    EXPECT_EQ(s.h.container().read(roadRoutingProvider).value(), nullptr);
}

TEST(SettingsPage, ADamagedRoutingFileIsSetAsideNotOverwritten) {
    // Cut off inside its last string. The service and address before the cut look whole, but the
    // text does not parse, so none of it is used and the card falls back to Neshan with no key.
    const QByteArray damaged = R"({"service":"osrm","osrmUrl":"http://mine","graphhopperKey":"k)";
    AppHarness::Options o = settingsIn("en");
    // The file must be there before the settings are first read. The fixture does not exist yet,
    // so the folder is asked of the container.
    o.configure = [damaged](ProviderContainer& c) {
        writeAll(c.read(supportFolderProvider)() + QStringLiteral("/routing.json"), damaged);
    };
    Settings s(std::move(o));
    // Unreadable settings read as none stored.
    EXPECT_EQ(s.status(), "No key yet: Directions and reroutes are off");
    EXPECT_EQ(s.card().field()->text(), "");
    s.type(QStringLiteral("fresh"));
    QTest::keyClick(s.card().field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return s.status() == "In use"; }));
    // The copy set aside is byte for byte what was there, so the keys in it can still be recovered
    // by hand.
    EXPECT_EQ(readAll(s.routingFile() + QStringLiteral(".bad")), damaged);
    // Nothing from the damaged file finds its way into the new one: the GraphHopper key and the
    // address stay in the .bad file only.
    EXPECT_EQ(s.storedRouting(), foundation::Json({{"service", "regional"}, {"regionalKey", "fresh"}}));
    // One report for the whole run, although the file is met both on loading and on saving.
    ASSERT_EQ(s.h.errors().size(), 1);
    EXPECT_TRUE(s.h.errors()[0].startsWith("routing: FormatException: Unreadable routing settings kept as "))
        << s.h.errors()[0].toStdString();
}

TEST(SettingsPage, AKeyThatCannotBeWrittenSaysSoAndChangesNothing) {
    // The settings load before the folder takes the file's place, so loading succeeds and the
    // write alone fails. The folder within it keeps it from being removed as an empty one.
    Settings s(settingsIn("en"));
    // A folder where the file should go: the write fails.
    ASSERT_TRUE(QDir(s.h.supportPath()).mkpath(QStringLiteral("routing.json/inside")));
    s.type(QStringLiteral("k1"));
    QTest::mouseClick(s.card().saveButton(), Qt::LeftButton);
    // The message comes first because saved() would also be true before the save had started.
    ASSERT_TRUE(waitUntil([&] { return !s.h.snacks().currentText().isEmpty(); }));
    ASSERT_TRUE(s.saved());
    EXPECT_TRUE(s.h.snacks().currentText().startsWith("Could not save the key: "))
        << s.h.snacks().currentText().toStdString();
    EXPECT_EQ(s.status(), "Not saved yet");
    EXPECT_TRUE(s.card().saveButton()->isEnabled());
    // The settings in memory still equal the defaults: a key that did not reach the disk is not
    // used for this run either. The typed text and the enabled button let the user try again.
    EXPECT_EQ(*s.routingKey().state().valueOrNull(), route_core::RoutingSettings{});
    ASSERT_EQ(s.h.errors().size(), 1);
    EXPECT_TRUE(s.h.errors()[0].startsWith("routing: ")) << s.h.errors()[0].toStdString();
}

TEST(SettingsPage, BackUpDeleteRestoreAndRestoreAgain) {
    Settings s(settingsIn("en"));
    Routes& routes = s.h.container().read(routesProvider);
    // This route is kept for its id, which the removal and the missing file further down need. The
    // second import is there only to be counted.
    const route_core::SavedRoute walk =
        runTask(routes.importBytes(QStringLiteral("walk.gpx"), settingsGpx(QStringLiteral("walk"))));
    runTask(routes.importBytes(QStringLiteral("ride.gpx"), settingsGpx(QStringLiteral("ride"))));
    BackupSettingsCard& card = *s.page().backupCard();
    EXPECT_TRUE(card.backUpButton()->isEnabled());
    EXPECT_TRUE(card.restoreButton()->isEnabled());

    QTest::mouseClick(card.backUpButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.h.snacks().currentText() == "Saved file"; }));
    // The message and the end of the work are waited for separately, since the card may still be
    // busy when the message shows.
    ASSERT_TRUE(waitUntil([&] { return !card.busy(); }));
    ASSERT_EQ(s.h.saveDialog().saved.size(), 1);
    EXPECT_TRUE(s.h.saveDialog().suggested.first().startsWith("Vepra backup "));
    // Both routes are in this archive, which is what the counts in the restore messages are worked
    // out from.
    const QByteArray zip = s.h.saveDialog().saved.first();

    runTask(routes.remove(walk.id));
    ASSERT_EQ(runTask(routes.future()).size(), 1u);

    // While the file is being picked and restored the card is busy and neither button starts another.
    testing_support::Gate hold;
    // The gate holds the file dialog open, so the busy state lasts long enough to be looked at. It
    // has to be set before the click that opens the dialog.
    s.h.openDialog().hold = &hold;
    s.h.openDialog().answers.append(PickedFile{QStringLiteral("b.zip"), zip});
    QTest::mouseClick(card.restoreButton(), Qt::LeftButton);
    // One waiter means that the restore has reached the dialog and stands still there.
    ASSERT_TRUE(waitUntil([&] { return hold.waiting() == 1; }));
    EXPECT_TRUE(card.busy());
    EXPECT_TRUE(card.spinner()->isVisible());
    EXPECT_FALSE(card.backUpButton()->isEnabled());
    EXPECT_FALSE(card.restoreButton()->isEnabled());
    QTest::mouseClick(card.backUpButton(), Qt::LeftButton);
    // The disabled button swallowed the click: the one suggested name is still that of the first
    // backup.
    EXPECT_EQ(s.h.saveDialog().suggested.size(), 1);
    hold.open();
    ASSERT_TRUE(waitUntil([&] { return !card.busy(); }));
    // Without this the second restore would go through the gate as well.
    s.h.openDialog().hold = nullptr;
    // The archive holds walk and ride, and only ride is left in the library, so one route comes
    // back and one is already here.
    EXPECT_EQ(s.h.snacks().currentText(), "Restored 1 route and 0 places (1 already here).");
    EXPECT_EQ(runTask(routes.future()).size(), 2u);
    EXPECT_TRUE(card.restoreButton()->isEnabled());
    EXPECT_FALSE(card.spinner()->isVisible());

    // The same archive again adds nothing.
    s.h.openDialog().answers.append(PickedFile{QStringLiteral("b.zip"), zip});
    // Now both routes are in the library, which gives 0 restored and 2 already here.
    QTest::mouseClick(card.restoreButton(), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return s.h.snacks().currentText() == "Restored 0 routes and 0 places (2 already here)."; }));
    EXPECT_EQ(runTask(routes.future()).size(), 2u);
    EXPECT_EQ(s.h.openDialog().asked, 2);
    EXPECT_TRUE(s.h.errors().isEmpty()) << s.h.errors().join('\n').toStdString();

    // A route whose file went missing fails this backup only, and the card is ready again.
    ASSERT_TRUE(
        QFile::remove(s.h.supportPath() + QStringLiteral("/routes/") + walk.id + QStringLiteral("/source.gpx")));
    // The file just removed lay under walk's first id, so the restore brought the route back with
    // the id it had before.
    QTest::mouseClick(card.backUpButton(), Qt::LeftButton);
    // Waiting for the start of the message lets any failure end the wait; the exact comparison
    // then shows which one it was.
    ASSERT_TRUE(waitUntil([&] { return s.h.snacks().currentText().startsWith("Backup failed: "); }));
    EXPECT_EQ(s.h.snacks().currentText(), "Backup failed: No file for route " + walk.id);
    ASSERT_TRUE(waitUntil([&] { return !card.busy(); }));
    EXPECT_TRUE(card.backUpButton()->isEnabled());
    // Still the file of the first backup: the failed one saved nothing, not even an archive
    // without the route.
    EXPECT_EQ(s.h.saveDialog().saved.size(), 1);
    EXPECT_EQ(s.h.errors().size(), 1);
}

}  // namespace
}  // namespace vepra
