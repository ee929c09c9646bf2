// The routes page's questions and menus as they are drawn, in both languages: the delete question
// as the app's own dialog with Cancel first, Delete in dark red in the route menu, the export
// menu's tall rows, and the device picker's arrow and whole pop-up.
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/delete_route_dialog.h"
#include "features/routes/presentation/export_menu_button.h"
#include "features/routes/presentation/player_panel.h"
#include "features/routes/presentation/route_list_column.h"
#include "features/routes/presentation/routes_page.h"
#include "shell/frame/desktop_shell.h"
#include "shell/frame/picker_field.h"
#include "testing/app/app_harness.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"
#include "ui/tokens/app_colors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::AppHarness;
using testing_support::at;
using testing_support::waitUntil;

// How many pixels of `area` are close to `rgb`.
int pixelsNearColour(const QImage& image, const QRect& area, QRgb rgb, int tolerance = 40) {
    // The distance is the sum of the three channel differences, so at a tolerance of 40 a pixel
    // off by 13 in each channel counts (39) and one off by 14 in each does not (42).
    const QColor want(rgb);
    int count = 0;
    // Clipping keeps pixelColor inside the image when the area reaches past its edge. An area
    // wholly outside leaves an empty rectangle, so neither loop runs and the count is 0.
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                    std::abs(c.blue() - want.blue()) <=
                tolerance) {
                ++count;
            }
        }
    }
    return count;
}

// Searches the menu's own actions, not those of submenus, and returns the first match. It returns
// nullptr when the name is absent, so the result has to be checked before use.
QAction* actionNamed(QMenu* menu, const QString& objectName) {
    for (QAction* a : menu->actions()) {
        if (a->objectName() == objectName) return a;
    }
    return nullptr;
}

// The parameter is the language code, and each test gets its own app with two USB iPhones and one
// saved route. That gives the routes page a row to open a menu on and the device picker two rows
// to show.
class MenusLook : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        AppHarness::Options o;
        // The parameter is spliced into the JSON text, so "fa" becomes {"language":"fa"}. It has
        // to be in the options before the harness is built from them.
        o.languageFile = QByteArray(R"({"language":")") + GetParam() + "\"}";
        h = std::make_unique<AppHarness>(o);
        h->tools().setUsbmuxList(
            R"([{"DeviceName": "Ana's iPhone", "UniqueDeviceID": "u1", "ProductVersion": "16.7.2", "ConnectionType": "USB"},
            {"DeviceName": "Work iPhone", "UniqueDeviceID": "u2", "ProductVersion": "16.7.2", "ConnectionType": "USB"}])");
        ASSERT_TRUE(h->start());
        // Positions are measured later, so the language has to be in force first; otherwise a
        // Persian run could measure a left-to-right layout.
        ASSERT_TRUE(waitUntil([&] { return h->app().languageCode() == GetParam(); }));
        // The saved route is kept because the tests hand it, or its id, back to the list column to
        // name the row they act on.
        walk = testing_support::runTask(h->container()
                                            .read(routesProvider)
                                            .addDrawn(QStringLiteral("Canal walk"), {at(52.0, 4.0), at(52.01, 4.01)}));
        // The cast gives nullptr when another page is in front. A fatal failure here in SetUp
        // makes the test framework skip the test body, so the tests can use page unchecked.
        page = qobject_cast<RoutesPage*>(h->shell().currentPage());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !page->showsEmptyState(); }));
        h->settle();
    }
    // Wrapping both sides compares the characters; two plain const char pointers would be compared
    // by address.
    bool rtl() const { return QLatin1String(GetParam()) == QLatin1String("fa"); }

    std::unique_ptr<AppHarness> h;
    route_core::SavedRoute walk;
    // Borrowed from the shell inside h, so it must not be used once h is gone.
    RoutesPage* page = nullptr;
};

// confirmDelete is started but not awaited, because its task stays open until the question is
// answered. The test picks the dialog up as the active modal widget, measures it, and then answers
// it with Escape.
TEST_P(MenusLook, TheDeleteQuestionIsTheAppsOwnWithCancelFirstAndADarkRedDelete) {
    auto asked = testing_support::startTask(page->listColumn()->confirmDelete(walk));
    DeleteRouteDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = qobject_cast<DeleteRouteDialog*>(QApplication::activeModalWidget());
        return dialog && dialog->isVisible();
    }));
    h->settle();
    EXPECT_EQ(dialog->layoutDirection(), rtl() ? Qt::RightToLeft : Qt::LeftToRight);
    // Cancel comes first in the reading order.
    const int cancelX = dialog->cancelButton()->geometry().center().x();
    // x grows to the right in both languages. With Cancel at 100 and Delete at 200, cancelX >
    // deleteX is false, which is right for English; Persian needs the two the other way round.
    // geometry() is relative to the parent, so this needs both buttons to share one.
    const int deleteX = dialog->deleteButton()->geometry().center().x();
    EXPECT_EQ(rtl(), cancelX > deleteX) << cancelX << " / " << deleteX;
    EXPECT_TRUE(dialog->cancelButton()->isDefault());
    const QImage yes = dialog->deleteButton()->grab().toImage();
    // A tolerance of 60 also takes in letter edges that blend into the background. The same
    // tolerance must find no such pixel on Cancel, so the red marks Delete alone.
    EXPECT_GT(pixelsNearColour(yes, yes.rect(), ui::AppColors::error, 60), 10) << "Delete reads in dark red";
    const QImage no = dialog->cancelButton()->grab().toImage();
    EXPECT_EQ(pixelsNearColour(no, no.rect(), ui::AppColors::error, 60), 0);
    // It fits its content and the window.
    const QRect window(h->window().mapToGlobal(QPoint(0, 0)), h->window().size());
    // frameGeometry is in screen coordinates, which is why the window's rectangle was mapped to
    // global ones first.
    EXPECT_TRUE(window.contains(dialog->frameGeometry())) << dialog->height();
    EXPECT_LT(dialog->height(), 320);
    // Escape rejects the dialog, which lets the waiting task finish; the count after it shows that
    // this answer deletes nothing.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return asked.finished(); }));
    EXPECT_EQ(page->listColumn()->count(), 1) << "Escape keeps the route";
}

TEST_P(MenusLook, TheRouteMenusDeleteIsDarkRedAndTheExportMenuHasTallRows) {
    // The menu opens at a screen position, so the point 300, 200 inside the window is mapped to
    // global coordinates.
    QMenu* menu = page->listColumn()->openMenu(walk.id, h->window().mapToGlobal(QPoint(300, 200)));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    // The grab starts at the menu's top left corner, so actionGeometry can serve directly as an
    // area of the image as long as one image pixel stands for one widget pixel.
    const QImage shot = menu->grab().toImage();
    QAction* remove = actionNamed(menu, QStringLiteral("deleteEntry"));
    ASSERT_NE(remove, nullptr);
    EXPECT_GT(pixelsNearColour(shot, menu->actionGeometry(remove), ui::AppColors::error), 10) << "Delete in #A61B1B";
    // The first entry is the counter-check: a menu drawn red throughout would pass the check above
    // but fail here.
    EXPECT_EQ(pixelsNearColour(shot, menu->actionGeometry(menu->actions().front()), ui::AppColors::error), 0)
        << "Edit route in ink";
    menu->close();

    ExportMenuButton* exporting = page->playerPanel()->exportButton();
    ASSERT_NE(exporting, nullptr);
    QMenu* exportMenu = exporting->openMenu();
    ASSERT_TRUE(waitUntil([&] { return exportMenu->isVisible(); }));
    // Every action is measured, so a separator or a new entry in this menu has to keep the 48 px
    // height too.
    for (QAction* a : exportMenu->actions())
        EXPECT_GE(exportMenu->actionGeometry(a).height(), 48) << a->text().toStdString();
    exportMenu->close();
    EXPECT_TRUE(h->errors().isEmpty()) << h->errors().join('\n').toStdString();
}

TEST_P(MenusLook, TheDevicePickerShowsItsArrowAndOpensWhole) {
    PickerField* picker = page->playerPanel()->devicePicker();
    // The two items are the iPhones given in SetUp; they reach the picker some time after the
    // start, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return picker->items().size() == 2 && picker->comboBox()->isVisible(); }));
    h->settle();
    QComboBox* combo = picker->comboBox();
    QStyleOptionComboBox option;
    // initFrom copies the widget's rectangle, state and layout direction. The style needs the
    // direction to put the arrow on the left in Persian.
    option.initFrom(combo);
    const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
    ASSERT_FALSE(arrow.isEmpty()) << "no arrow area";
    // In a box 200 px wide, an arrow centred at 185 gives false, as English expects, and one
    // centred at 15 gives true, as Persian expects.
    EXPECT_EQ(rtl(), arrow.center().x() < combo->width() / 2) << "the arrow stands at the end";
    const QImage shot = combo->grab().toImage();
    EXPECT_GT(pixelsNearColour(shot, arrow, ui::AppColors::ink, 200), 8) << "a drop-down arrow is drawn";

    combo->showPopup();
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
    h->settle();
    // visualRect is in viewport coordinates, so a row that could be reached only by scrolling, or
    // that is cut at the edge, is not contained and fails.
    for (int row = 0; row < combo->count(); ++row) {
        const QRect item = list->visualRect(list->model()->index(row, 0));
        EXPECT_GE(item.height(), PickerField::kRowHeight) << "row " << row;
        EXPECT_TRUE(list->viewport()->rect().contains(item))
            << "row " << row << " " << item.x() << "," << item.y() << " " << item.width() << "x" << item.height()
            << " in " << list->viewport()->width() << " in " << list->viewport()->height();
    }
    combo->hidePopup();
    EXPECT_TRUE(h->errors().isEmpty()) << h->errors().join('\n').toStdString();
}

// The two codes cover both reading directions; rtl() knows "fa" alone as right-to-left, so another
// such language would need a change there.
INSTANTIATE_TEST_SUITE_P(Languages, MenusLook, ::testing::Values("en", "fa"));

}  // namespace
}  // namespace vepra
