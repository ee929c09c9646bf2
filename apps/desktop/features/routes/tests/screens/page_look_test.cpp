// What the routes page looks like around its parts, in both languages: the player panel as one
// white card, the header's icons, and a title that stands still from page to page.
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/player_panel.h"
#include "features/routes/presentation/routes_page.h"
#include "shell/frame/desktop_page.h"
#include "shell/frame/desktop_shell.h"
#include "testing/app/app_harness.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"
#include "ui/theme/app_icons.h"
#include "ui/tokens/app_colors.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::AppHarness;
using testing_support::at;
using testing_support::waitUntil;

class RoutesPageLook : public ::testing::TestWithParam<const char*> {};

TEST_P(RoutesPageLook, PanelIsOneWhiteCardHeaderIconsAreTheKitsAndTheTitleStandsStill) {
    AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":")") + GetParam() + "\"}";
    AppHarness h(o);
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == GetParam(); }));
    testing_support::runTask(
        h.container().read(routesProvider).addDrawn(QStringLiteral("Walk"), {at(52.0, 4.0), at(52.01, 4.01)}));
    auto* page = qobject_cast<RoutesPage*>(h.shell().currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->showsEmptyState() && page->playerPanel()->isVisible(); }));
    h.settle();

    // Between the panel's sections and inside its padding the card's white shows, never the
    // window's grey.
    PlayerPanel* panel = page->playerPanel();
    const QImage shot = panel->grab().toImage();
    const int side = panel->layoutDirection() == Qt::RightToLeft ? panel->width() - 9 : 8;
    for (const int y : {panel->height() / 3, panel->height() / 2, panel->height() - 12}) {
        EXPECT_EQ(QColor(shot.pixel(side, y)).rgb() & 0xFFFFFF, ui::AppColors::surface) << "at y " << y;
    }

    // The panel's scroll bar stands at the end side inside the card, clear of its border and of
    // its rounded corners (radius 16): card white shows between the bar and the card's edge.
    auto* scroll = panel->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible()) << "the panel scrolls at the window's first size";
    const QRect at(bar->mapTo(panel, QPoint(0, 0)), bar->size());
    EXPECT_GE(at.top(), 16);
    EXPECT_LE(at.bottom(), panel->height() - 17);
    const bool rightToLeft = panel->layoutDirection() == Qt::RightToLeft;
    if (rightToLeft) {
        EXPECT_GE(at.left(), 4);
        EXPECT_LT(at.right(), panel->width() / 2);
    } else {
        EXPECT_LE(at.right(), panel->width() - 5);
        EXPECT_GT(at.left(), panel->width() / 2);
    }
    const int gap = rightToLeft ? 2 : panel->width() - 3;
    for (const int y : {at.top(), at.center().y(), at.bottom()}) {
        EXPECT_EQ(QColor(shot.pixel(gap, y)).rgb() & 0xFFFFFF, ui::AppColors::surface) << "beside the bar at y " << y;
    }

    // The header's icons are the kit's directions, draw and upload.
    auto sameIcon = [](QPushButton* button, ui::AppIcon icon) {
        const QImage shown = button->icon().pixmap(QSize(18, 18), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage kit = ui::AppIcons::pixmap(icon, 18, ui::AppColors::color(ui::AppColors::ink))
                               .toImage()
                               .convertToFormat(QImage::Format_ARGB32);
        return shown == kit;
    };
    EXPECT_TRUE(sameIcon(page->directionsButton(), ui::AppIcon::directions));
    EXPECT_TRUE(sameIcon(page->newRouteButton(), ui::AppIcon::draw));
    EXPECT_TRUE(sameIcon(page->importButton(), ui::AppIcon::upload));

    // The title's text sits at the same height on a page with header actions and on one without.
    auto titleMiddle = [&h](DesktopPage* p) {
        QLabel* title = p->titleLabel();
        return title->mapTo(&h.window(), title->rect().center()).y();
    };
    const int withActions = titleMiddle(page);
    h.clickTab(DesktopTab::settings);
    auto* settings = qobject_cast<DesktopPage*>(h.shell().currentPage());
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(settings->actions(), nullptr);
    h.settle();
    EXPECT_EQ(titleMiddle(settings), withActions);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, RoutesPageLook, ::testing::Values("en", "fa"));

}  // namespace
}  // namespace vepra
