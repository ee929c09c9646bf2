#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/delete_route_dialog.h"
#include "features/routes/presentation/route_list_column.h"
#include "features/routes/presentation/route_map_card.h"
#include "features/routes/presentation/routes_page.h"
#include "shell/frame/desktop_shell.h"
#include "shell/overlay/snack_host.h"
#include "shell/router/desktop_tab.h"
#include "testing/app/app_harness.h"
#include "testing/app/route_list.h"
#include "testing/corpus.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"
#include "ui/widgets/card_list_view.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/route_card.h"
#include "ui/widgets/routes_search_field.h"
#include "ui/widgets/style_util.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::AppHarness;
using testing_support::at;
using testing_support::waitUntil;

// A file that can't be opened gives an empty array instead of a failure, so a caller has to assert
// that it got bytes before using them.
QByteArray corpus(const char* path) {
    QFile f(QStringLiteral(VEPRA_CORPUS_DIR "/") + QLatin1String(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Pins the language through the stored language file, so texts can be compared word for word
// whatever the machine's own language is.
AppHarness::Options englishApp() {
    AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":"en"})");
    return o;
}

// Call it only while the routes page is the current one: for any other page the cast gives null,
// which must not be dereferenced. A test that changes tabs keeps the reference it took before.
RoutesPage& routesPage(AppHarness& h) { return *qobject_cast<RoutesPage*>(h.shell().currentPage()); }

// Where a part of a paragraph starts on screen, laid out in the given direction.
double visualLeft(const QString& text, const QString& part, Qt::LayoutDirection direction, const QFont& font) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // A width this large keeps the paragraph on one line. If it wrapped, two parts could sit on
    // different lines and their x positions would say nothing about reading order.
    line.setLineWidth(1e6);
    layout.endLayout();
    // The part has to occur in the text: for a missing one indexOf gives -1, and the positions
    // measured would belong to something else.
    const int at = static_cast<int>(text.indexOf(part));
    // A Latin word inside a right-to-left paragraph still runs left to right, so its first
    // character isn't necessarily at the edge one expects. Taking the smaller x of both ends gives
    // the left edge for either direction.
    return std::min(line.cursorToX(at), line.cursorToX(at + static_cast<int>(part.size())));
}

TEST(RoutesPage, AnImportedFileBecomesTheSelectedCard) {
    VEPRA_SKIP_WITHOUT_CORPUS();
    AppHarness h(englishApp());
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    RoutesPage& page = routesPage(h);
    // The empty state is only judged once the routes have loaded; before that an empty page could
    // just mean that loading isn't done.
    ASSERT_TRUE(waitUntil([&] { return h.container().read(routesProvider).state().hasValue(); }));
    EXPECT_TRUE(page.showsEmptyState());
    EXPECT_EQ(page.title(), "Routes");

    const QByteArray gpx = corpus("gpxpy/korita-zbevnica.gpx");
    ASSERT_FALSE(gpx.isEmpty());
    // The answer has to be queued before the click, because the import that the click starts takes
    // it from the dialog.
    h.openDialog().answers.append(PickedFile{QStringLiteral("korita-zbevnica.gpx"), gpx});
    QTest::mouseClick(page.emptyImportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.listColumn()->count() == 1; }));
    EXPECT_FALSE(page.showsEmptyState());
    ui::RouteCard* card = page.listColumn()->paintedCard(page.listColumn()->model()->route(0).id);
    // Nothing clicked the card, so the selection can only come from the import itself. The state
    // is an optional because there may be no selection.
    EXPECT_EQ(h.container().read(selectedRouteProvider).state(), std::optional<QString>(card->route().id));
    EXPECT_EQ(card->borderWidth(), 2) << "the imported route is the selected one";
    EXPECT_TRUE(card->summaryText().contains(" km · GPX · ")) << card->summaryText().toStdString();
    EXPECT_EQ(page.listColumn()->countLabel()->text(), "1 route");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    // The whole list is compared, so a second event, or one of another kind since the start, fails
    // the test too.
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
    // The measurements below are told to lay out right to left; they match the screen only if the
    // label really has that direction.
    ASSERT_EQ(body->layoutDirection(), Qt::RightToLeft);
    const QString text = ui::plainText(body);
    // Read from the right: KML first, GeoJSON last.
    const double kml = visualLeft(text, "KML", Qt::RightToLeft, body->font());
    const double kmz = visualLeft(text, "KMZ", Qt::RightToLeft, body->font());
    const double gpx = visualLeft(text, "GPX", Qt::RightToLeft, body->font());
    const double geoJson = visualLeft(text, "GeoJSON", Qt::RightToLeft, body->font());
    // What is read earlier lies further right, so x must fall from KML to GeoJSON. If the names
    // ran together as one left-to-right list, x would rise instead.
    EXPECT_GT(kml, kmz);
    EXPECT_GT(kmz, gpx);
    EXPECT_GT(gpx, geoJson);
}

TEST(RoutesPage, AFileThatHoldsNoRouteSaysWhatItFound) {
    AppHarness h(englishApp());
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    RoutesPage& page = routesPage(h);
    // Well-formed GPX with a single waypoint and no track or route points: the snack can therefore
    // count what it found, and the list still stays empty.
    h.openDialog().answers.append(
        PickedFile{QStringLiteral("notes.gpx"), QByteArray("<gpx><wpt lat=\"1\" lon=\"2\"/></gpx>")});
    QTest::mouseClick(page.importButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !h.snacks().currentText().isEmpty(); }));
    EXPECT_EQ(h.snacks().currentText(),
              "notes.gpx: No route in this file. Found: 1 waypoint. Looked for: trk/trkseg/trkpt, rte/rtept");
    // Asserted, not just expected, because the next line reads the first entry.
    ASSERT_EQ(h.errors().size(), 1);
    EXPECT_TRUE(h.errors()[0].startsWith("routes: ")) << h.errors()[0].toStdString();
    EXPECT_TRUE(page.showsEmptyState());

    // A file of no route format says what was looked for.
    h.snacks().dismiss();
    // The length is given by hand: four escaped bytes and the five characters of " JFIF" make 9.
    h.openDialog().answers.append(PickedFile{QStringLiteral("photo.jpg"), QByteArray("\xFF\xD8\xFF\xE0 JFIF", 9)});
    QTest::mouseClick(page.importButton(), Qt::LeftButton);
    // This wait means something only because the earlier snack was dismissed; its text would
    // otherwise end the wait at once and be compared in place of the new one.
    ASSERT_TRUE(waitUntil([&] { return !h.snacks().currentText().isEmpty(); }));
    EXPECT_EQ(h.snacks().currentText(), "photo.jpg: Unsupported file. Looked for: KML, KMZ, GPX, GeoJSON");

    // A cancelled dialog shows nothing.
    h.snacks().dismiss();
    // Both queued answers are used up by now, so this third question gets no file.
    QTest::mouseClick(page.importButton(), Qt::LeftButton);
    // A snack that never comes can't be waited for. The dialog's third question, after the two
    // imports above, shows that the click arrived; settling then gives a wrong snack time to
    // appear.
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
    ASSERT_TRUE(waitUntil([&] { return column.count() == 2; }));
    struct Case {
        const char* query;
        int shown;
        const char* count;
        const char* noMatch;  // the sentence in the list's place; empty when the list shows
    };
    // Case and outer blanks are ignored: "CANAL" finds "canal walk", and " road " finds "Ring
    // road" though no blank follows the name. In the last row the sentence quotes the trimmed
    // query between direction isolates, which keep the typed text from disturbing the order of the
    // words around it.
    const Case cases[] = {{"", 2, "2 routes", ""},
                          {"   ", 2, "2 routes", ""},
                          {"CANAL", 1, "1 route", ""},
                          {" road ", 1, "1 route", ""},
                          {" Harbour ", 0, "0 routes", "No route name contains “\u2068Harbour\u2069”."}};
    for (const Case& c : cases) {
        column.searchField()->clear();
        QTest::keyClicks(column.searchField(), QString::fromLatin1(c.query));
        // Clearing a line edit from code sends textChanged but not textEdited, and an empty query
        // types no key, so the signal is sent by hand for that row.
        if (QString::fromLatin1(c.query).isEmpty()) emit column.searchField()->textEdited(QString());
        h.settle();
        EXPECT_EQ(column.count(), c.shown) << c.query;
        EXPECT_EQ(column.countLabel()->text(), c.count) << c.query;
        const QString noMatch = QString::fromUtf8(c.noMatch);
        // The sentence and the list exclude each other: one takes the other's place, and both are
        // checked for every query.
        EXPECT_EQ(column.noMatchLabel()->isVisible(), !noMatch.isEmpty()) << c.query;
        EXPECT_EQ(column.view()->isVisible(), noMatch.isEmpty()) << c.query;
        if (noMatch.isEmpty()) continue;
        EXPECT_EQ(ui::plainText(column.noMatchLabel()), noMatch);
        // Under the count, inside the column, its whole height given.
        const QRect sentence = column.noMatchLabel()->geometry();
        EXPECT_GE(sentence.top(), column.countLabel()->geometry().bottom()) << c.query;
        EXPECT_TRUE(column.rect().contains(sentence)) << c.query;
        // A wrapped label with less than its height for this width would have its last line cut
        // off.
        EXPECT_GE(sentence.height(), column.noMatchLabel()->heightForWidth(sentence.width())) << c.query;
    }
    // The last query is still in the field, so the language change alone has to renew the count
    // and the sentence while the filter stays in force.
    h.choose(ui::AppLanguage::fa);
    h.settle();
    EXPECT_EQ(ui::plainText(column.countLabel()), "0 مسیر");
    EXPECT_TRUE(column.noMatchLabel()->isVisible());
    EXPECT_EQ(ui::plainText(column.noMatchLabel()), "هیچ نام مسیری «\u2068Harbour\u2069» را در خود ندارد.");
}

TEST(RoutesBody, WidthThresholds) {
    struct Case {
        int width;
        int listWidth;
        bool sideBySide;
    };
    // The widths sit on both sides of each threshold: from 999 to 1000 the list grows from 240 to
    // 280, and from 859 to 860 the panel moves from below the map to beside it.
    const Case cases[] = {{1200, 280, true}, {1000, 280, true}, {999, 240, true},
                          {860, 240, true},  {859, 240, false}, {700, 240, false}};
    for (const Case& c : cases) {
        auto* list = new QWidget;
        auto* map = new QWidget;
        auto* panel = new QWidget;
        RoutesBody body(list, map, panel);
        // The expected x positions count from the left; a right-to-left default would mirror the
        // row and fail them.
        body.setLayoutDirection(Qt::LeftToRight);
        body.resize(c.width, 600);
        body.show();
        EXPECT_EQ(list->width(), c.listWidth) << c.width;
        if (c.sideBySide) {
            // At width 1000 the panel starts at 640. The map starts at 296 and is 1000 - 280 - 16
            // - 16 - 360 = 328 wide, so it ends at 624, one gap of 16 before the panel.
            EXPECT_EQ(panel->geometry(), QRect(c.width - 360, 0, 360, 600)) << c.width;
            EXPECT_EQ(map->x(), c.listWidth + 16);
            EXPECT_EQ(map->width(), c.width - c.listWidth - 16 - 16 - 360);
        } else {
            // At width 859 the map is 859 - 240 - 16 = 603 wide and 584 * 2 / 5 = 233 high, the
            // fraction dropped.
            EXPECT_EQ(map->geometry(), QRect(c.listWidth + 16, 0, c.width - c.listWidth - 16, (600 - 16) * 2 / 5))
                << c.width;
            EXPECT_EQ(panel->y(), map->height() + 16);
            // The panel takes what the map leaves, so the rounding loss lands here: 233 + 16 + 351
            // is again 600.
            EXPECT_EQ(panel->height(), 600 - 16 - map->height());
        }
    }
}

}  // namespace
}  // namespace vepra

namespace vepra {
namespace {

// Compares the whole visible text, so it finds entries only in the language the caller started
// with; without a match it gives null.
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
    ASSERT_TRUE(waitUntil([&] { return column.count() == 1; }));

    // A guarded pointer, as the menu may be deleted while the test waits for the export; it then
    // turns null and the check before close() holds.
    QPointer<QMenu> menu = column.openMenu(walk.id, QPoint(100, 100));
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    // Separators are written as dashes, so the comparison covers the grouping as well as the order
    // of the entries.
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"Edit route", "Duplicate", "-", "Export as GPX", "Export as KML", "-", "Delete"}));

    // Export: the save dialog gets the GPX under a safe name, the snack names the saved file.
    menuEntry(menu, "Export as GPX")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !h.saveDialog().saved.isEmpty(); }));
    // The slash of "Walk / home" can't stand in a file name and becomes an underscore.
    EXPECT_EQ(h.saveDialog().suggested, QStringList{"Walk _ home.gpx"});
    EXPECT_TRUE(h.saveDialog().saved[0].contains("<gpx"));
    ASSERT_TRUE(waitUntil([&] { return h.snacks().currentText() == "Saved file"; }));
    // Without a location the next save counts as cancelled.
    h.saveDialog().location.reset();
    if (menu) menu->close();
    column.openMenu(walk.id, QPoint(100, 100));
    QPointer<QMenu> second = column.findChild<QMenu*>(QStringLiteral("routeMenu"));
    ASSERT_NE(second, nullptr);
    // Takes away "Saved file" from the first export; if it stayed, the check for an empty snack
    // below would fail for the wrong reason.
    h.snacks().dismiss();
    menuEntry(second, "Export as KML")->trigger();
    // The suggestions of both exports add up, so a size of 2 shows that the KML export got as far
    // as asking.
    ASSERT_TRUE(waitUntil([&] { return h.saveDialog().suggested.size() == 2; }));
    h.settle();
    EXPECT_EQ(h.snacks().currentText(), "") << "a cancelled save says nothing";
    if (second) second->close();

    // Duplicate: the copy is opened and named in the snack.
    testing_support::runTask(column.duplicate(walk));
    ASSERT_TRUE(waitUntil([&] { return column.count() == 2; }));
    EXPECT_EQ(h.snacks().currentText(), "Copied as Walk / home copy");
    const auto active = h.container().read(activeSavedRouteProvider).value();
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(active->name, "Walk / home copy");
    // Its Edit is the routes page's offer: it stays there, and goes when another tab is chosen.
    EXPECT_TRUE(h.snacks().persistent());
    h.settle();
    EXPECT_TRUE(h.snacks().isVisible());
    h.clickTab(DesktopTab::places);
    h.settle();
    EXPECT_FALSE(h.snacks().isVisible());
    EXPECT_EQ(h.snacks().currentText(), "");
    // Coming back to the routes tab must not bring the dropped offer back.
    h.clickTab(DesktopTab::routes);
    h.settle();
    EXPECT_FALSE(h.snacks().isVisible());

    // Delete: cancelling keeps the route, only an explicit yes deletes it.
    auto asked = testing_support::startTask(column.confirmDelete(walk));
    // The deletion is started rather than run to its end, because it waits for an answer that the
    // test itself gives below; running it to completion here would never return.
    ASSERT_TRUE(
        waitUntil([] { return qobject_cast<DeleteRouteDialog*>(QApplication::activeModalWidget()) != nullptr; }));
    auto* box = qobject_cast<DeleteRouteDialog*>(QApplication::activeModalWidget());
    EXPECT_EQ(box->titleLabel()->text(), "Delete Walk / home?");
    box->reject();
    ASSERT_TRUE(waitUntil([&] { return asked.finished(); }));
    EXPECT_EQ(column.count(), 2);
    auto again = testing_support::startTask(column.confirmDelete(walk));
    ASSERT_TRUE(
        waitUntil([] { return qobject_cast<DeleteRouteDialog*>(QApplication::activeModalWidget()) != nullptr; }));
    // Found by object name, so the lookup doesn't depend on the button's wording.
    auto* yes = QApplication::activeModalWidget()->findChild<QPushButton*>(QStringLiteral("deleteRouteYes"));
    ASSERT_NE(yes, nullptr);
    QTest::mouseClick(yes, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return again.finished(); }));
    // The end of the task and the list's update are awaited separately, as the row may go a little
    // later than the task finishes.
    ASSERT_TRUE(waitUntil([&] { return column.count() == 1; }));
    // Only the copy is left, so the deletion took the route it was asked about and not the
    // selected one.
    EXPECT_EQ(column.model()->route(0).name, "Walk / home copy");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST(RouteListColumn, KeysAloneReachOpenDeleteAndMenuEveryRoute) {
    AppHarness h(englishApp());
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    Routes& routes = h.container().read(routesProvider);
    const auto first =
        testing_support::runTask(routes.addDrawn(QStringLiteral("First"), {at(52.0, 4.0), at(52.01, 4.01)}));
    // The order of adding matters: the later route heads the list, and the keys below count on
    // "Second" being in row 0 and "First" in row 1.
    const auto second =
        testing_support::runTask(routes.addDrawn(QStringLiteral("Second"), {at(52.0, 4.0), at(52.02, 4.02)}));
    RouteListColumn& column = *routesPage(h).listColumn();
    ASSERT_TRUE(waitUntil([&] { return column.count() == 2; }));
    SelectedRoute& selected = h.container().read(selectedRouteProvider);

    // From the search field, Tab reaches the list; the newest route is first.
    column.searchField()->setFocus(Qt::MouseFocusReason);
    // Focus may arrive late, and a Tab sent before it would go to another widget.
    ASSERT_TRUE(waitUntil([&] { return column.searchField()->hasFocus(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), column.view());
    QTest::keyClick(column.view(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return selected.state() == std::optional<QString>(second.id); }));
    // Down makes "First" the current row, and Space opens it as Return opened the row above. It
    // stays current for the menu and delete keys that follow.
    QTest::keyClick(column.view(), Qt::Key_Down);
    QTest::keyClick(column.view(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return selected.state() == std::optional<QString>(first.id); }));
    EXPECT_EQ(column.paintedCard(first.id)->borderWidth(), 2) << "the opened route's card is the selected one";
    EXPECT_EQ(column.paintedCard(second.id)->borderWidth(), 1);

    // The menu key opens the current route's menu; Escape closes it.
    QTest::keyClick(column.view(), Qt::Key_Menu);
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), "routeMenu");
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));

    // Delete asks first; Escape keeps the route, Return on the focused Delete removes it.
    QTest::keyClick(column.view(), Qt::Key_Delete);
    ASSERT_TRUE(
        waitUntil([] { return qobject_cast<DeleteRouteDialog*>(QApplication::activeModalWidget()) != nullptr; }));
    // Sent to the dialog, not the list, as the open modal dialog is what has to take the key.
    QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_EQ(column.count(), 2);
    QTest::keyClick(column.view(), Qt::Key_Delete);
    ASSERT_TRUE(
        waitUntil([] { return qobject_cast<DeleteRouteDialog*>(QApplication::activeModalWidget()) != nullptr; }));
    auto* yes = QApplication::activeModalWidget()->findChild<QPushButton*>(QStringLiteral("deleteRouteYes"));
    ASSERT_NE(yes, nullptr);
    yes->setFocus(Qt::TabFocusReason);
    // Space presses a focused push button, so the deletion is confirmed without the mouse.
    QTest::keyClick(yes, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return column.count() == 1; }));
    // "First" was the current row when Delete was pressed, so "Second" has to be the one that
    // stays.
    EXPECT_EQ(column.model()->route(0).id, second.id);

    // Every card is named for assistive tools.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(column.view());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), "Routes");
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i) names << list->child(i)->text(QAccessible::Name);
    // Asks only whether the name is among the children, so other accessible children of the list
    // don't matter.
    EXPECT_TRUE(names.contains("Second")) << names.join(", ").toStdString();
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// The map card's modes: the first situation that holds decides what it shows.
TEST(RoutesPage, TheMapCardShowsWhatItsSituationCallsFor) {
    using Card = RouteMapCard;
    using Mode = Card::Mode;
    using Overlay = Card::OverlayKind;
    struct Case {
        Card::Situation situation;
        Mode mode;
        Overlay overlay;
    };
    // The rows follow the order of precedence: from the third row on, each one drops the condition
    // that decided the row before and keeps the weaker ones set. With a route and all three route
    // flags the draw bar wins; without drawing it is the reroute overlay, then the caption, then
    // nothing. Two checks swapped in modeFor would therefore show up here.
    const Case cases[] = {
        {{.editing = true, .hasRoute = true, .drawing = true, .rerouting = true, .reroutable = true},
         Mode::editView,
         Overlay::none},
        {{.editing = true}, Mode::editView, Overlay::none},
        {{.hasRoute = false, .drawing = true, .rerouting = true, .reroutable = true}, Mode::spinner, Overlay::none},
        {{.hasRoute = true, .drawing = true, .rerouting = true, .reroutable = true}, Mode::map, Overlay::drawBar},
        {{.hasRoute = true, .rerouting = true, .reroutable = true}, Mode::map, Overlay::reroute},
        {{.hasRoute = true, .reroutable = true}, Mode::map, Overlay::caption},
        {{.hasRoute = true}, Mode::map, Overlay::none},
    };
    for (const Case& c : cases) {
        // The choice depends on the situation alone, so no card has to be built to test it.
        const Card::Face face = Card::modeFor(c.situation);
        EXPECT_EQ(face.mode, c.mode);
        EXPECT_EQ(face.overlay, c.overlay);
    }
}

}  // namespace
}  // namespace vepra
