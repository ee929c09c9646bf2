#include "app/overlay/snack_host.h"
#include "app/shell/desktop_shell.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/route_list_column.h"
#include "features/routes/presentation/routes_page.h"
#include "testing/app/app_harness.h"
#include "testing/corpus.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/route_card.h"
#include "ui/widgets/routes_search_field.h"
#include "ui/widgets/style_util.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::AppHarness;
using testing_support::waitUntil;
using testing_support::at;

// The folder is a string literal joined to the slash when compiling. A file that cannot be opened
// gives empty bytes, so a caller has to check for that before using them.
QByteArray corpus(const char* path) {
    QFile f(QStringLiteral(VEPRA_CORPUS_DIR "/") + QLatin1String(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Stores English up front, because the tests compare whole sentences and must not depend on the
// language of the machine.
AppHarness::Options englishApp() {
    AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":"en"})");
    return o;
}

// The routes page has to be the current one, as it is straight after the start in these tests; the
// cast is not checked.
RoutesPage& routesPage(AppHarness& h) { return *qobject_cast<RoutesPage*>(h.shell().currentPage()); }

// Where a part of a paragraph starts on screen, laid out in the given direction.
double visualLeft(const QString& text, const QString& part, Qt::LayoutDirection direction, const QFont& font) {
    // Lays the text out without a widget, which gives exact positions for a direction the caller
    // chooses. The part must occur in the text.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough to hold the paragraph on a single line, so one createLine is sufficient and all
    // positions are comparable.
    line.setLineWidth(1e6);
    layout.endLayout();
    const int at = static_cast<int>(text.indexOf(part));
    // Which end of a part lies further left depends on the direction of its run, so the smaller of
    // the two edges is taken.
    return std::min(line.cursorToX(at), line.cursorToX(at + static_cast<int>(part.size())));
}

TEST(RoutesPage, AnImportedFileBecomesTheSelectedCard) {
    VEPRA_SKIP_WITHOUT_CORPUS();
    AppHarness h(englishApp());
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    RoutesPage& page = routesPage(h);
    // Before the routes have loaded, an empty page would say nothing about the library.
    ASSERT_TRUE(waitUntil([&] { return h.container().read(routesProvider).state().hasValue(); }));
    EXPECT_TRUE(page.showsEmptyState());
    EXPECT_EQ(page.title(), "Routes");

    const QByteArray gpx = corpus("gpxpy/korita-zbevnica.gpx");
    ASSERT_FALSE(gpx.isEmpty());
    // The queued file is what the dialog returns when the click below opens it.
    h.openDialog().answers.append(PickedFile{QStringLiteral("korita-zbevnica.gpx"), gpx});
    QTest::mouseClick(page.emptyImportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.listColumn()->cards().size() == 1; }));
    EXPECT_FALSE(page.showsEmptyState());
    ui::RouteCard* card = page.listColumn()->cards().first();
    // The selection is held as an id in a provider, while the card shows it by its border. Both
    // are checked, since one could change without the other.
    EXPECT_EQ(h.container().read(selectedRouteProvider).state(), std::optional<QString>(card->route().id));
    EXPECT_EQ(card->borderWidth(), 2) << "the imported route is the selected one";
    EXPECT_TRUE(card->summaryText().contains(" km · GPX · ")) << card->summaryText().toStdString();
    EXPECT_EQ(page.listColumn()->countLabel()->text(), "1 route");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    // Compares the whole list, so a second event, or the same one sent twice, fails as well.
    EXPECT_EQ(h.events(), QStringList{"routeImported"});
}

TEST(RoutesPage, ThePersianEmptyPageListsTheFormatsInReadingOrder) {
    AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":"fa"})");
    AppHarness h(o);
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "fa"; }));
    RoutesPage& page = routesPage(h);
    ASSERT_TRUE(waitUntil([&] { return page.showsEmptyState(); }));
    QLabel* body = page.findChild<ui::EmptyState*>()->bodyLabel();
    // The positions below are laid out from right to left, which only tells something about the
    // page if the label itself runs that way.
    ASSERT_EQ(body->layoutDirection(), Qt::RightToLeft);
    const QString text = ui::plainText(body);
    // Read from the right: KML first, GeoJSON last.
    const double kml = visualLeft(text, "KML", Qt::RightToLeft, body->font());
    const double kmz = visualLeft(text, "KMZ", Qt::RightToLeft, body->font());
    const double gpx = visualLeft(text, "GPX", Qt::RightToLeft, body->font());
    const double geoJson = visualLeft(text, "GeoJSON", Qt::RightToLeft, body->font());
    // In right-to-left reading the earlier name lies further right and has the larger x. Latin
    // names separated only by commas and spaces would join into one left-to-right run and appear
    // in the opposite order, which these comparisons catch.
    EXPECT_GT(kml, kmz);
    EXPECT_GT(kmz, gpx);
    EXPECT_GT(gpx, geoJson);
}

TEST(RoutesPage, AFileThatHoldsNoRouteSaysWhatItFound) {
    AppHarness h(englishApp());
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    RoutesPage& page = routesPage(h);
    // Well-formed GPX with one waypoint and neither a track nor a route, which is why the message
    // counts 1 waypoint.
    h.openDialog().answers.append(PickedFile{QStringLiteral("notes.gpx"), QByteArray("<gpx><wpt lat=\"1\" lon=\"2\"/></gpx>")});
    QTest::mouseClick(page.importButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !h.snacks().currentText().isEmpty(); }));
    EXPECT_EQ(h.snacks().currentText(),
              "notes.gpx: No route in this file. Found: 1 waypoint. Looked for: trk/trkseg/trkpt, rte/rtept");
    // The failure is reported once besides being shown, and its text starts with the area it came
    // from.
    ASSERT_EQ(h.errors().size(), 1);
    EXPECT_TRUE(h.errors()[0].startsWith("routes: ")) << h.errors()[0].toStdString();
    EXPECT_TRUE(page.showsEmptyState());

    // A file of no route format says what was looked for.
    h.snacks().dismiss();
    // The snack was dismissed just before; otherwise the wait below would end at once on the
    // message of the first file.
    h.openDialog().answers.append(PickedFile{QStringLiteral("photo.jpg"), QByteArray("\xFF\xD8\xFF\xE0 JFIF", 9)});
    QTest::mouseClick(page.importButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !h.snacks().currentText().isEmpty(); }));
    EXPECT_EQ(h.snacks().currentText(), "photo.jpg: Unsupported file. Looked for: KML, KMZ, GPX, GeoJSON");

    // A cancelled dialog shows nothing.
    h.snacks().dismiss();
    QTest::mouseClick(page.importButton(), Qt::LeftButton);
    // No answer is queued, so this third request counts as cancelled. Nothing visible follows from
    // it, so the test waits for the dialog to be asked and lets the app settle before it looks for
    // silence.
    ASSERT_TRUE(waitUntil([&] { return h.openDialog().asked == 3; }));
    h.settle();
    EXPECT_EQ(h.snacks().currentText(), "");
}

TEST(RoutesPage, TheSearchFiltersByNameAndCounts) {
    AppHarness h(englishApp());
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    Routes& routes = h.container().read(routesProvider);
    testing_support::runTask(routes.addDrawn(QStringLiteral("canal walk"), {at(52.0, 4.0), at(52.01, 4.01)}));
    testing_support::runTask(routes.addDrawn(QStringLiteral("Ring road"), {at(52.0, 4.0), at(52.02, 4.02)}));
    RouteListColumn& column = *routesPage(h).listColumn();
    ASSERT_TRUE(waitUntil([&] { return column.cards().size() == 2; }));
    struct Case {
        const char* query;
        int shown;
        const char* count;
    };
    // Blanks alone do not filter, blanks around a word are ignored, and so is the case: "CANAL"
    // finds "canal walk". The count follows what is shown, with the singular for 1 and the plural
    // for 0.
    const Case cases[] = {{"", 2, "2 routes"}, {"   ", 2, "2 routes"}, {"CANAL", 1, "1 route"},
                          {" road ", 1, "1 route"}, {"nothing", 0, "0 routes"}};
    for (const Case& c : cases) {
        column.searchField()->clear();
        QTest::keyClicks(column.searchField(), QString::fromLatin1(c.query));
        // Clearing a line edit does not emit textEdited, and typing an empty string presses no
        // key. Without this signal the column would not hear of the empty query.
        if (QString::fromLatin1(c.query).isEmpty()) emit column.searchField()->textEdited(QString());
        EXPECT_EQ(column.cards().size(), c.shown) << c.query;
        EXPECT_EQ(column.countLabel()->text(), c.count) << c.query;
    }
    // The last query, "nothing", still filters, so the count has to change its language in place
    // while it stays at 0.
    h.choose(ui::AppLanguage::fa);
    EXPECT_EQ(ui::plainText(column.countLabel()), "0 مسیر");
}

TEST(RoutesBody, WidthThresholds) {
    struct Case {
        int width;
        int listWidth;
        bool sideBySide;
    };
    // The widths sit on both sides of two limits: the list grows from 240 to 280 at 1000, and the
    // panel moves beside the map at 860.
    const Case cases[] = {{1200, 280, true}, {1000, 280, true}, {999, 240, true}, {860, 240, true}, {859, 240, false}, {700, 240, false}};
    for (const Case& c : cases) {
        auto* list = new QWidget;
        auto* map = new QWidget;
        auto* panel = new QWidget;
        RoutesBody body(list, map, panel);
        // The expected positions are counted from the left edge, so the direction is fixed.
        body.setLayoutDirection(Qt::LeftToRight);
        body.resize(c.width, 600);
        body.show();
        EXPECT_EQ(list->width(), c.listWidth) << c.width;
        if (c.sideBySide) {
            // For 1200 the panel starts at 840, and the map starts at 296 with a width of 1200 -
            // 280 - 16 - 16 - 360 = 528.
            EXPECT_EQ(panel->geometry(), QRect(c.width - 360, 0, 360, 600)) << c.width;
            EXPECT_EQ(map->x(), c.listWidth + 16);
            EXPECT_EQ(map->width(), c.width - c.listWidth - 16 - 16 - 360);
        } else {
            // For 700 the map is 444 wide and takes two fifths of the 584 left after the gap,
            // rounded down to 233. The panel then starts at 249 and gets the remaining 351.
            EXPECT_EQ(map->geometry(), QRect(c.listWidth + 16, 0, c.width - c.listWidth - 16, (600 - 16) * 2 / 5)) << c.width;
            EXPECT_EQ(panel->y(), map->height() + 16);
            EXPECT_EQ(panel->height(), 600 - 16 - map->height());
        }
    }
}

}  // namespace
}  // namespace vepra

namespace vepra {
namespace {

// Matches the visible text exactly and returns null if no entry has it. Callers trigger the result
// directly, so their texts have to agree with the language of the test.
QAction* menuEntry(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a;
    }
    return nullptr;
}

TEST(RouteListColumn, TheMenuDeletesAfterAskingDuplicatesAndExports) {
    AppHarness h(englishApp());
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    Routes& routes = h.container().read(routesProvider);
    const route_core::SavedRoute walk =
        testing_support::runTask(routes.addDrawn(QStringLiteral("Walk / home"), {at(52.0, 4.0), at(52.01, 4.01)}));
    RouteListColumn& column = *routesPage(h).listColumn();
    ASSERT_TRUE(waitUntil([&] { return column.cards().size() == 1; }));

    // A QPointer turns null if the menu is deleted after an entry was triggered, which is why
    // closing it is guarded further down.
    QPointer<QMenu> menu = column.openMenu(walk.id, QPoint(100, 100));
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // Separators are written as "-", so the order and the grouping are checked along with the
    // texts.
    EXPECT_EQ(texts, (QStringList{"Edit route", "Duplicate", "-", "Export as GPX", "Export as KML", "-", "Delete"}));

    // Export: the save dialog gets the GPX under a safe name, the snack names the saved file.
    menuEntry(menu, "Export as GPX")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !h.saveDialog().saved.isEmpty(); }));
    // The slash in the route's name cannot be part of a file name and becomes an underscore.
    EXPECT_EQ(h.saveDialog().suggested, QStringList{"Walk _ home.gpx"});
    EXPECT_TRUE(h.saveDialog().saved[0].contains("<gpx"));
    ASSERT_TRUE(waitUntil([&] { return h.snacks().currentText() == "Saved file"; }));
    // With no location the save dialog counts as cancelled, though it still records the suggested
    // name, so the second request can be seen at size 2.
    h.saveDialog().location.reset();
    if (menu) menu->close();
    column.openMenu(walk.id, QPoint(100, 100));
    // Looked up by object name, so the first menu is closed beforehand to keep it from being taken
    // for the new one.
    QPointer<QMenu> second = column.findChild<QMenu*>(QStringLiteral("routeMenu"));
    ASSERT_NE(second, nullptr);
    h.snacks().dismiss();
    menuEntry(second, "Export as KML")->trigger();
    ASSERT_TRUE(waitUntil([&] { return h.saveDialog().suggested.size() == 2; }));
    h.settle();
    EXPECT_EQ(h.snacks().currentText(), "") << "a cancelled save says nothing";
    if (second) second->close();

    // Duplicate: the copy is opened and named in the snack.
    testing_support::runTask(column.duplicate(walk));
    ASSERT_TRUE(waitUntil([&] { return column.cards().size() == 2; }));
    EXPECT_EQ(h.snacks().currentText(), "Copied as Walk / home copy");
    const auto active = h.container().read(activeSavedRouteProvider).value();
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(active->name, "Walk / home copy");

    // Delete: cancelling keeps the route, only an explicit yes deletes it.
    auto asked = testing_support::startTask(column.confirmDelete(walk));
    ASSERT_TRUE(waitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }));
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    EXPECT_EQ(box->text(), "Delete Walk / home?");
    box->reject();
    ASSERT_TRUE(waitUntil([&] { return asked.finished(); }));
    EXPECT_EQ(column.cards().size(), 2);
    auto again = testing_support::startTask(column.confirmDelete(walk));
    ASSERT_TRUE(waitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }));
    // The button is found by its object name, which does not change with the language.
    auto* yes = QApplication::activeModalWidget()->findChild<QPushButton*>(QStringLiteral("deleteRouteYes"));
    ASSERT_NE(yes, nullptr);
    QTest::mouseClick(yes, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return again.finished(); }));
    ASSERT_TRUE(waitUntil([&] { return column.cards().size() == 1; }));
    // Both routes have the same points, so the name that remains shows that the original was
    // deleted and not its copy.
    EXPECT_EQ(column.cards()[0]->route().name, "Walk / home copy");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

}  // namespace
}  // namespace vepra
