// Every page at the least window size, at half of a 1366 px screen and at the usual size, in both
// languages: no shown widget lies outside the window, no two a layout placed overlap, and no figure
// is cut.
#include "app/root/main_window.h"
#include "features/devices/presentation/devices_page.h"
#include "features/devices/presentation/this_mac_card.h"
#include "features/routes/presentation/route_list_column.h"
#include "testing/app/route_list.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/routes_page.h"
#include "shell/frame/desktop_shell.h"
#include "shell/frame/sidebar.h"
#include "shell/router/desktop_tab.h"
#include "testing/app/app_harness.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"
#include "ui/widgets/app_button.h"
#include "ui/widgets/elided_label.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace vepra {
namespace {

using testing_support::AppHarness;
using testing_support::at;
using testing_support::waitUntil;

// Climbs from w through its parents and prepends each name, so the result reads from the outermost
// widget down to w, with the window itself left out. A widget without an object name is shown by
// its class name, which keeps a fault readable when nobody named the widget.
QString pathOf(const QWidget* w, const QWidget* window) {
    QStringList parts;
    for (const QWidget* p = w; p && p != window; p = p->parentWidget()) {
        parts.prepend(p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className())
                                                : p->objectName());
    }
    return parts.join(QLatin1Char('/'));
}

// QChar::isDigit accepts the decimal digits of other scripts too, so Persian numerals count as
// figures just as Latin ones do.
bool hasFigure(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
}

// What a user would see wrong on the window as it is now. Inside a scrolling body a widget may
// lie above or below the view but never beside it; a map pans its markers freely.
QStringList faults(QWidget* window) {
    QStringList out;
    // 1 << 20 is 1048576 px, far beyond the height of a scrolled page, and twice that still fits
    // an int when the band for scrolled content is built from it.
    constexpr int kFar = 1 << 20;
    // Checks the children of one widget and then goes into each of them. room is the rectangle, in
    // window coordinates, that they must lie in; no value means no limit. It is a std::function
    // because the lambda has to call itself by name.
    std::function<void(QWidget*, std::optional<QRect>)> walk = [&](QWidget* widget, std::optional<QRect> room) {
        QLayout* layout = widget->layout();
        QList<QWidget*> placed;
        for (QObject* child : widget->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            // Child windows such as dialogs have a place of their own on the screen. isVisibleTo
            // asks whether the widget would show together with the window, and a hidden one is
            // skipped with everything below it.
            if (!w || w->isWindow() || !w->isVisibleTo(window)) continue;
            // Mapped to the window, so that widgets from different depths can be compared with the
            // same room.
            const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
            // The whole rectangle has to fit. In a 683 px wide window a widget at x 600 that is
            // 100 wide ends at 699, past the last column 682, and is reported. Widgets of no size
            // show nothing and are passed over.
            if (room && !w->size().isEmpty() && !room->contains(r)) {
                out << QStringLiteral("outside: %1 at %2,%3 %4x%5").arg(pathOf(w, window)).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            }
            // Only children the layout manages are compared for overlap; one positioned by hand
            // may cover others on purpose. The pages of a stacked layout share one rectangle by
            // design, so they are left out as well.
            if (layout && !qobject_cast<QStackedLayout*>(layout) && layout->indexOf(w) >= 0 && !w->size().isEmpty()) placed << w;
            // An elided label may shorten words, but once its text holds a digit it must be at
            // least as wide as its minimum hint, since a shortened number reads as a different
            // number.
            if (auto* e = qobject_cast<ui::ElidedLabel*>(w); e && hasFigure(e->text()) && e->width() < e->minimumSizeHint().width()) {
                out << QStringLiteral("figure cut: %1 \"%2\"").arg(pathOf(w, window), e->text());
            }
            // A plain label clips without any sign, so its width is held against the width of its
            // text on one line. Wrapped labels may be narrower than that, and rich text would be
            // measured with its tags.
            if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap() && l->textFormat() != Qt::RichText && hasFigure(l->text()) &&
                                                   l->pixmap().isNull() && l->width() < l->fontMetrics().horizontalAdvance(l->text())) {
                out << QStringLiteral("figure cut: %1 \"%2\"").arg(pathOf(w, window), l->text());
            }
            // This is the limit for the children of w, one level further down; w itself has been
            // checked against room above.
            std::optional<QRect> inner = room;
            // inherits compares class names as strings, so this text has to stay equal to the name
            // Qt reports for the class.
            if (widget->inherits("ui::MapView")) {
                inner.reset();
            } else if (auto* area = qobject_cast<QAbstractScrollArea*>(widget);
                       area && w == area->viewport() && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
                // Scrolled sideways on purpose (code).
                inner.reset();
            } else if (area && w == area->viewport()) {
                // The area variable of the condition before is still in scope here. What remains
                // are viewports that never scroll sideways.
                const QRect view(w->mapTo(window, QPoint(0, 0)), w->size());
                // Keeps the view's left edge and width but opens it up and down. A view at x 220
                // that is 400 wide lets its content lie anywhere in height, yet only in columns
                // 220 to 619.
                inner = QRect(view.left(), -kFar, view.width(), 2 * kFar);
            }
            walk(w, inner);
        }
        // Each pair is compared once. The geometries share one parent, so no mapping is needed,
        // and rectangles that merely touch, such as columns 0 to 99 and 100 to 199, do not
        // intersect.
        for (int i = 0; i < placed.size(); ++i) {
            for (int j = i + 1; j < placed.size(); ++j) {
                if (placed[i]->geometry().intersects(placed[j]->geometry())) {
                    out << QStringLiteral("overlap: %1 and %2").arg(pathOf(placed[i], window), pathOf(placed[j], window));
                }
            }
        }
    };
    walk(window, window->rect());
    return out;
}

// The parameter is the language code the app is started with.
class WindowSizes : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowSizes, EveryPageFitsItsControlsInsideTheWindowAtEverySize) {
    AppHarness::Options o;
    // The parameter goes between two halves of JSON: "fa" gives {"language":"fa"}.
    o.languageFile = QByteArray(R"({"language":")") + GetParam() + "\"}";
    AppHarness h(o);
    // Phones in every state that puts a next step on their row.
    h.tools().setUsbmuxList(R"([
        {"UniqueDeviceID": "ios-ready", "DeviceName": "Ana's iPhone with a long name", "ProductVersion": "17.4", "ConnectionType": "USB"},
        {"UniqueDeviceID": "ios-trust", "DeviceName": "Work iPhone", "ProductVersion": "16.7", "ConnectionType": "USB"},
        {"UniqueDeviceID": "ios-devmode", "DeviceName": "Test iPhone", "ProductVersion": "17.0", "ConnectionType": "Network"}
    ])");
    // One iPhone answers that the mode is on, one fails because it is not paired and one answers
    // that it is off, so their rows differ in what they offer.
    h.tools().setDeveloperMode("ios-ready", "true\n");
    h.tools().setDeveloperMode("ios-trust", "", "ERROR Device is not paired with this host\n", 1);
    h.tools().setDeveloperMode("ios-devmode", "false\n");
    // These two, one of them unauthorized, make up the five rows awaited on the devices page
    // together with the three iPhones.
    h.tools().setAdbDevices({"R58N123 device usb:1-1 model:Galaxy_A52 transport_id:3", "HUAWEI1 unauthorized usb:1-3 transport_id:5"});
    ASSERT_TRUE(h.start());
    // The stored language arrives after the start. Measuring earlier could test the texts of
    // another language.
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == GetParam(); }));
    // Ten long names put the list under pressure. The number at the end makes a label that shows
    // the name count as one with a figure, so faults also looks at whether it is cut.
    for (int i = 0; i < 10; ++i) {
        testing_support::runTask(h.container().read(routesProvider).addDrawn(
            QStringLiteral("Walk along the canals and the old harbour %1").arg(i + 1), {at(37.37 + i * 0.01, -122.2103), at(37.9, -121.0)}));
    }
    h.settle();
    // One route open: the player panel with its sections beside or below the list.
    h.clickTab(DesktopTab::routes);
    auto* routes = qobject_cast<RoutesPage*>(h.shell().currentPage());
    ASSERT_NE(routes, nullptr);
    ASSERT_TRUE(waitUntil([&] { return routes->listColumn()->count() == 10; }));
    h.settle();
    // Takes the first route in the list's own order, which need not be the one added first.
    // Opening it finishes later, hence the wait for the active route.
    testing_support::clickCard(*routes->listColumn(), routes->listColumn()->model()->route(0).id);
    ASSERT_TRUE(waitUntil([&] { return h.container().read(activeSavedRouteProvider).value().has_value(); }));
    h.clickTab(DesktopTab::devices);
    // This pointer is used again at the end, after many tab changes, so the test relies on the
    // shell keeping the page alive between them.
    auto* devices = qobject_cast<DevicesPage*>(h.shell().currentPage());
    ASSERT_NE(devices, nullptr);
    ASSERT_TRUE(waitUntil([&] { return devices->rows().size() == 5; }));
    h.settle();
    // Each page is asked for its least height on its own before the window is, so a failure names
    // the page to blame. The width is only printed, not limited here.
    for (DesktopTab tab : kDesktopTabs) {
        h.clickTab(tab);
        h.settle();
        const QSize least = h.shell().currentPage()->minimumSizeHint();
        EXPECT_LE(least.height(), MainWindow::kMinHeight) << tabPath(tab).toStdString() << " " << least.width();
    }
    EXPECT_LE(h.shell().sidebar()->minimumSizeHint().height(), MainWindow::kMinHeight);
    EXPECT_LE(h.window().minimumSizeHint().height(), MainWindow::kMinHeight);
    EXPECT_LE(h.window().minimumSizeHint().width(), MainWindow::kMinWidth);
    // 683 is half of 1366. The sizes run from the least upwards, and the same window is used
    // throughout, so layouts must also recover when it grows.
    for (const QSize size : {QSize(MainWindow::kMinWidth, MainWindow::kMinHeight), QSize(683, 600), QSize(1280, 720)}) {
        h.window().resize(size);
        h.settle();
        // Qt does not shrink a window below its minimum size. Without this check the loop could
        // test a larger window than the one it names.
        ASSERT_EQ(h.window().size(), size);
        for (DesktopTab tab : kDesktopTabs) {
            h.clickTab(tab);
            h.settle();
            // Only the two clear ends are fixed: icons alone at the least width, labels at 1280.
            // At 683 px the test leaves open which form the buttons take.
            if (tab == DesktopTab::routes && size.width() != 683) {
                // The header's buttons show their labels where the row has room, else icons alone
                // with the label as the tooltip and the accessible name.
                auto* page = qobject_cast<RoutesPage*>(h.shell().currentPage());
                ASSERT_NE(page, nullptr);
                for (QPushButton* b : {page->directionsButton(), page->newRouteButton(), page->importButton()}) {
                    auto* button = qobject_cast<ui::AppButton*>(b);
                    ASSERT_NE(button, nullptr);
                    // The text has to stay set even while it is not drawn, and a compact button
                    // must really be narrower than its labelled form.
                    EXPECT_EQ(button->compact(), size.width() == MainWindow::kMinWidth) << button->text().toStdString();
                    EXPECT_FALSE(button->text().isEmpty());
                    if (button->compact()) {
                        EXPECT_LT(button->width(), button->labelledSizeHint().width());
                    }
                }
            }
            // Looks at the whole window, so the sidebar and the frame are checked again with every
            // page. At most 15 faults are printed to keep the message short.
            const QStringList found = faults(&h.window());
            EXPECT_TRUE(found.isEmpty()) << size.width() << "x" << size.height() << " " << tabPath(tab).toStdString() << "\n"
                                         << found.mid(0, 15).join('\n').toStdString();
        }
    }
    // Without pymobiledevice3 its row has the Install button, which a narrow window keeps in view.
    h.window().resize(1280, 720);
    h.clickTab(DesktopTab::devices);
    h.tools().install("python3");
    // The tools change before the click, because the click is what makes the page look for them
    // again.
    h.tools().remove("pymobiledevice3");
    QTest::mouseClick(devices->checkAgainButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return devices->toolsCard()->installButton() != nullptr; }));
    for (const QSize size : {QSize(MainWindow::kMinWidth, MainWindow::kMinHeight), QSize(683, 600), QSize(1280, 720)}) {
        h.window().resize(size);
        h.settle();
        // A row that stacks its status under its texts shows them there once the layout ran.
        EXPECT_TRUE(waitUntil([&] { return devices->toolsCard()->installButton()->isVisible(); }));
        const QStringList found = faults(&h.window());
        EXPECT_TRUE(found.isEmpty()) << size.width() << "x" << size.height() << " devices without pymobiledevice3\n"
                                     << found.mid(0, 15).join('\n').toStdString();
    }
    // An unpaired phone and a missing tool are ordinary states here, so neither may leave anything
    // in the error list.
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowSizes, ::testing::Values("en", "fa"));

TEST(FirstWindow, FitsTheScreenItOpensOnCentred) {
    struct Case {
        QRect available;
        QRect placed;
    };
    // The usual 1280 by 720 is centred in the free area: (1920 - 1280) / 2 = 320 and (1040 - 720)
    // / 2 = 160. On the screen that starts at x 1920 the margins are 43 and 4. A side that does
    // not fit is cut to the area, as with the height of 690.
    const Case cases[] = {
        {QRect(0, 0, 1920, 1040), QRect(320, 160, 1280, 720)},
        {QRect(0, 0, 1280, 690), QRect(0, 0, 1280, 690)},
        {QRect(0, 32, 900, 568), QRect(0, 32, 900, 568)},
        {QRect(1920, 0, 1366, 728), QRect(1920 + 43, 4, 1280, 720)},
        // Smaller than the least size: the top left stays on the screen.
        {QRect(0, 0, 600, 400), QRect(0, 0, MainWindow::kMinWidth, MainWindow::kMinHeight)},
    };
    for (const Case& c : cases) EXPECT_EQ(MainWindow::firstGeometry(c.available), c.placed) << c.available.width();
}

TEST(LaterStart, PutsTheWindowWhereItWasKeptOnTheScreensThereAreNow) {
    const QRect left(0, 0, 1920, 1040);
    const QRect right(1920, 0, 1366, 728);
    struct Case {
        const char* name;
        QRect saved;
        QList<QRect> screens;
        std::optional<QRect> placed;
    };
    // A window is moved before it is cut. With only the left screen, one at x 2000 that is 1200
    // wide goes to 1920 - 1200 = 720 and keeps its y of 40; negative positions become 0. A saved
    // size below the least, or an empty list of screens, gives no geometry at all.
    const Case cases[] = {
        {"where it was", QRect(100, 80, 1000, 640), {left, right}, QRect(100, 80, 1000, 640)},
        {"on the second screen", QRect(2000, 40, 1200, 640), {left, right}, QRect(2000, 40, 1200, 640)},
        {"its screen is gone", QRect(2000, 40, 1200, 640), {left}, QRect(720, 40, 1200, 640)},
        {"larger than the screen now", QRect(0, 0, 1900, 1000), {QRect(0, 0, 1280, 690)}, QRect(0, 0, 1280, 690)},
        {"half off the screen", QRect(-300, -50, 800, 600), {left}, QRect(0, 0, 800, 600)},
        {"smaller than the least size", QRect(0, 0, 300, 200), {left}, std::nullopt},
        {"no screen", QRect(0, 0, 800, 600), {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(MainWindow::restoredGeometry(c.saved, c.screens), c.placed) << c.name;
    // Kept and read back; a damaged record is none.
    const QRect kept(12, 34, 900, 560);
    // The record must survive a round trip unchanged, so writer and reader have to be changed
    // together.
    EXPECT_EQ(MainWindow::readGeometryRecord(MainWindow::geometryRecord(kept)), std::optional<QRect>(kept));
    // Empty and broken JSON, a width of 0, a number written as text and an array instead of an
    // object must each read as no record.
    for (const char* bad : {"", "{", R"({"x":1,"y":2,"width":0,"height":5})", R"({"x":"1","y":2,"width":3,"height":5})", "[1,2,3,4]"}) {
        EXPECT_EQ(MainWindow::readGeometryRecord(QByteArray(bad)), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace vepra
