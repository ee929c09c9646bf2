#include "app/overlay/snack_host.h"
#include "app/shell/desktop_shell.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/route_list_column.h"
#include "features/routes/presentation/routes_page.h"
#include "testing/app/app_harness.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"
#include "ui/widgets/route_card.h"
#include "ui/widgets/routes_search_field.h"
#include "ui/widgets/style_util.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::AppHarness;
using testing_support::waitUntil;
using testing_support::at;

QByteArray corpus(const char* path) {
    QFile f(QStringLiteral(VEPRA_CORPUS_DIR "/") + QLatin1String(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

AppHarness::Options english() {
    AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":"en"})");
    return o;
}

RoutesPage& routesPage(AppHarness& h) { return *qobject_cast<RoutesPage*>(h.shell().currentPage()); }

TEST(RoutesPage, AnImportedFileBecomesTheSelectedCard) {
    AppHarness h(english());
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    RoutesPage& page = routesPage(h);
    ASSERT_TRUE(waitUntil([&] { return h.container().read(routesProvider).state().hasValue(); }));
    EXPECT_TRUE(page.showsEmptyState());
    EXPECT_EQ(page.title(), "Routes");

    const QByteArray gpx = corpus("gpxpy/korita-zbevnica.gpx");
    ASSERT_FALSE(gpx.isEmpty());
    h.openDialog().answers.append(PickedFile{QStringLiteral("korita-zbevnica.gpx"), gpx});
    QTest::mouseClick(page.emptyImportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.listColumn()->cards().size() == 1; }));
    EXPECT_FALSE(page.showsEmptyState());
    ui::RouteCard* card = page.listColumn()->cards().first();
    EXPECT_EQ(h.container().read(selectedRouteProvider).state(), std::optional<QString>(card->route().id));
    EXPECT_EQ(card->borderWidth(), 2) << "the imported route is the selected one";
    EXPECT_TRUE(card->summaryText().contains(" km · GPX · ")) << card->summaryText().toStdString();
    EXPECT_EQ(page.listColumn()->countLabel()->text(), "1 route");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    EXPECT_EQ(h.events(), QStringList{"routeImported"});
}

TEST(RoutesPage, AFileThatHoldsNoRouteSaysWhatItFound) {
    AppHarness h(english());
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    RoutesPage& page = routesPage(h);
    h.openDialog().answers.append(PickedFile{QStringLiteral("notes.gpx"), QByteArray("<gpx><wpt lat=\"1\" lon=\"2\"/></gpx>")});
    QTest::mouseClick(page.importButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !h.snacks().currentText().isEmpty(); }));
    EXPECT_TRUE(h.snacks().currentText().contains(". Found: ")) << h.snacks().currentText().toStdString();
    ASSERT_EQ(h.errors().size(), 1);
    EXPECT_TRUE(h.errors()[0].startsWith("routes: ")) << h.errors()[0].toStdString();
    EXPECT_TRUE(page.showsEmptyState());

    // A cancelled dialog shows nothing.
    h.snacks().dismiss();
    QTest::mouseClick(page.importButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return h.openDialog().asked == 2; }));
    h.settle();
    EXPECT_EQ(h.snacks().currentText(), "");
}

TEST(RoutesPage, TheSearchFiltersByNameAndCounts) {
    AppHarness h(english());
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
    const Case cases[] = {{"", 2, "2 routes"}, {"   ", 2, "2 routes"}, {"CANAL", 1, "1 route"},
                          {" road ", 1, "1 route"}, {"nothing", 0, "0 routes"}};
    for (const Case& c : cases) {
        column.searchField()->clear();
        QTest::keyClicks(column.searchField(), QString::fromLatin1(c.query));
        if (QString::fromLatin1(c.query).isEmpty()) emit column.searchField()->textEdited(QString());
        EXPECT_EQ(column.cards().size(), c.shown) << c.query;
        EXPECT_EQ(column.countLabel()->text(), c.count) << c.query;
    }
    h.choose(ui::AppLanguage::fa);
    EXPECT_EQ(ui::plainText(column.countLabel()), "0 مسیر");
}

TEST(RoutesBody, WidthThresholds) {
    struct Case {
        int width;
        int listWidth;
        bool sideBySide;
    };
    const Case cases[] = {{1200, 280, true}, {1000, 280, true}, {999, 240, true}, {860, 240, true}, {859, 240, false}, {700, 240, false}};
    for (const Case& c : cases) {
        auto* list = new QWidget;
        auto* map = new QWidget;
        auto* panel = new QWidget;
        RoutesBody body(list, map, panel);
        body.setLayoutDirection(Qt::LeftToRight);
        body.resize(c.width, 600);
        body.show();
        EXPECT_EQ(list->width(), c.listWidth) << c.width;
        if (c.sideBySide) {
            EXPECT_EQ(panel->geometry(), QRect(c.width - 360, 0, 360, 600)) << c.width;
            EXPECT_EQ(map->x(), c.listWidth + 16);
            EXPECT_EQ(map->width(), c.width - c.listWidth - 16 - 16 - 360);
        } else {
            EXPECT_EQ(map->geometry(), QRect(c.listWidth + 16, 0, c.width - c.listWidth - 16, (600 - 16) * 2 / 5)) << c.width;
            EXPECT_EQ(panel->y(), map->height() + 16);
            EXPECT_EQ(panel->height(), 600 - 16 - map->height());
        }
    }
}

}  // namespace
}  // namespace vepra
