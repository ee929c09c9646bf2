/*
 * Checks a list whose rows are painted by a delegate instead of being widgets, yet have to look
 * like the card widget. RouteListPage builds the list on a grey page and keeps the routes its
 * model points at; cardWidgetImage draws the same route as a real widget, and sameLook compares
 * the pictures. Other tests send keys and mouse events and count the list's signals with spies, so
 * their steps depend on order: each starts from the current row and the counts left by the steps
 * before. The last test looks at a card widget without a list.
 */
#include "foundation/core/date_time.h"
#include "ui/format/fmt.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/card_list_view.h"
#include "ui/widgets/route_card.h"
#include "ui/widgets/route_card_delegate.h"
#include "ui/widgets/style_util.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using ui::AppColors::color;

class CardList : public ::testing::Test {
protected:
    // The language, the formatter's direction and the layout direction are shared by the whole
    // program. They are set before each test and again after it, so a right-to-left test does not
    // leak into the next.
    void SetUp() override {
        ui::UiLocalizations::setCurrent(ui::UiLocalizations::english());
        ui::Fmt::setRtl(false);
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }
    void TearDown() override { SetUp(); }
};

route_core::SavedRoute listRoute(const QString& id, const QString& name, double meters) {
    route_core::SavedRoute route;
    route.id = id;
    route.name = name;
    route.format = route_core::RouteFormat::gpx;
    route.distanceMeters = meters;
    route_core::GeoPoint a;
    a.lat = 52.0;
    a.lng = 4.0;
    route_core::GeoPoint b;
    b.lat = 52.01;
    b.lng = 4.03;
    route.preview = {a, b};
    route.stops = {b};
    route.lastPlayedAt = foundation::DateTime::local(2026, 5, 1, 23, 59);
    return route;
}

// A page of grey holding a list of route cards, as the library column does.
struct RouteListPage {
    explicit RouteListPage(Qt::LayoutDirection direction = Qt::LeftToRight, QMargins margins = {}) {
        page.setLayoutDirection(direction);
        QPalette grey = page.palette();
        // cardWidgetImage uses this same grey; the cards' corners blend with it, so changing it in
        // one place only would break the comparison.
        grey.setColor(QPalette::Window, color(0xF6F7F8));
        page.setPalette(grey);
        page.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(margins);
        view = new ui::CardListView("routes", &page);
        delegate = new ui::RouteCardDelegate(view);
        view->setCardDelegate(delegate);
        view->setModel(&model);
        column->addWidget(view);
        page.resize(300, 600);
    }
    // Appends a row. The route is copied first, so callers may pass a temporary, and the item
    // carries only a pointer to that copy.
    void add(const route_core::SavedRoute& route, ui::RouteCard::Options options, bool interactive = true) {
        routes.push_back(std::make_unique<route_core::SavedRoute>(route));
        auto* item = new QStandardItem(route.name);
        // The cast makes the QVariant hold a pointer to const, which is a type of its own to
        // QVariant.
        item->setData(QVariant::fromValue(static_cast<const route_core::SavedRoute*>(routes.back().get())),
                      ui::RouteCardDelegate::RouteRole);
        item->setData(QVariant::fromValue(options), ui::RouteCardDelegate::OptionsRole);
        item->setData(interactive, ui::CardListView::InteractiveRole);
        item->setData(route.name, Qt::AccessibleTextRole);
        model.appendRow(item);
    }
    QWidget page;
    QStandardItemModel model;
    // Held by pointer so that a route's address stays the same when the vector grows, since the
    // model's items point at the routes.
    std::vector<std::unique_ptr<route_core::SavedRoute>> routes;
    ui::CardListView* view;
    ui::RouteCardDelegate* delegate;
};

// The same card as a widget of its own on the same grey, at the same width.
QImage cardWidgetImage(const route_core::SavedRoute& route, const ui::RouteCard::Options& options, int width,
                       Qt::LayoutDirection direction, bool enabled) {
    QWidget host;
    host.setLayoutDirection(direction);
    QPalette grey = host.palette();
    grey.setColor(QPalette::Window, color(0xF6F7F8));
    host.setPalette(grey);
    host.setAutoFillBackground(true);
    auto* card = new ui::RouteCard(route, options, &host);
    // A row that is not interactive is expected to look like a disabled card.
    card->setEnabled(enabled);
    // The width comes from the row, the height from the card's own hint; the test then checks that
    // the row has that same height.
    card->resize(width, card->sizeHint().height());
    host.resize(width, card->height());
    host.show();
    // The picture is taken before host goes out of scope and deletes the card. Both sides of a
    // comparison are brought to the same pixel format.
    return host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Pixel for pixel, but for a rounding of one step in a colour channel: a row's card is drawn
// into a picture of its own and then onto the list, which may round the blend of an
// antialiased corner differently from drawing it onto the grey at once.
bool sameLook(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // One step of difference passes in each channel: 200 against 201 counts as equal, 200
            // against 202 ends the comparison.
            if (std::abs(qRed(p) - qRed(q)) > 1 || std::abs(qGreen(p) - qGreen(q)) > 1 ||
                std::abs(qBlue(p) - qBlue(q)) > 1 || std::abs(qAlpha(p) - qAlpha(q)) > 1) {
                return false;
            }
        }
    }
    return true;
}

TEST_F(CardList, RowsArePaintedAsTheCardWidgetsInBothDirections) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        const bool rtl = direction == Qt::RightToLeft;
        ui::Fmt::setRtl(rtl);
        ui::UiLocalizations::setCurrent(rtl ? ui::UiLocalizations::persian() : ui::UiLocalizations::english());
        // Away from the window's corner, as in the library column: the window's picture is taken
        // through the list's painting too.
        RouteListPage list(direction, QMargins(24, 40, 24, 0));
        ui::RouteCard::Options idle;
        // Two minutes after the routes were last played, but on the next calendar day. Both
        // pictures of a card get this fixed time, so its text cannot differ because the clock
        // moved.
        idle.now = foundation::DateTime::local(2026, 5, 2, 0, 1);
        ui::RouteCard::Options selected = idle;
        selected.selected = true;
        // Copied from selected, so the playing card is drawn as selected too.
        ui::RouteCard::Options playing = selected;
        playing.status = ui::RouteCardStatus{QStringLiteral("Playing"), ui::PillTone::accent};
        struct Case {
            route_core::SavedRoute route;
            ui::RouteCard::Options options;
            bool interactive;
        };
        const std::vector<Case> cases{
            {listRoute("a", "Canal walk", 12345), idle, true},
            {listRoute("b", "Ring road with a name too long to show whole", 800), selected, true},
            {listRoute("c", "Harbour", 40000), playing, true},
            {listRoute("d", "Locked", 2500), idle, false}};
        for (const Case& c : cases) list.add(c.route, c.options, c.interactive);
        list.page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list.page));
        const QImage painted = list.view->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage window = list.page.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // cardRect answers in viewport coordinates; this offset turns them into places in the
        // window's picture.
        const QPoint viewportAt = list.view->viewport()->mapTo(&list.page, QPoint(0, 0));
        for (int row = 0; row < static_cast<int>(cases.size()); ++row) {
            const QRect card = list.view->cardRect(list.model.index(row, 0));
            ASSERT_TRUE(card.isValid());
            EXPECT_EQ(card.width(), list.view->viewport()->width()) << "cards fill the column";
            const QImage expected =
                cardWidgetImage(cases[row].route, cases[row].options, card.width(), direction, cases[row].interactive);
            // A grabbed image counts device pixels, the row's rect logical ones: at a ratio of 2,
            // an image 600 pixels wide stands for a card of 300.
            ASSERT_EQ(card.size(), expected.size() / expected.devicePixelRatio()) << row;
            EXPECT_TRUE(sameLook(painted.copy(card), expected))
                << "row " << row << (rtl ? " right to left" : " left to right");
            EXPECT_TRUE(sameLook(window.copy(card.translated(viewportAt)), expected))
                << "row " << row << " in the window's picture" << (rtl ? " right to left" : " left to right");
            if (row > 0) {
                EXPECT_EQ(card.top(),
                          list.view->cardRect(list.model.index(row - 1, 0)).bottom() + 1 + list.view->gap());
            }
        }
    }
}

TEST_F(CardList, TheKeyboardMovesTapsRemovesAndOpensMenusAndLockedRowsOnlyOpenMenus) {
    RouteListPage list;
    // Four rows, 0 to 3, of which row 2 is locked.
    for (int i = 0; i < 4; ++i) {
        list.add(listRoute(QString::number(i), QStringLiteral("Walk %1").arg(i), 1000), ui::RouteCard::Options{},
                 i != 2);
    }
    // Made after the list, so Tab from here goes round the end of the focus chain and back to the
    // list.
    auto* before = new QLineEdit(&list.page);
    list.page.layout()->addWidget(before);
    list.page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list.page));
    QSignalSpy taps(list.view, &ui::CardListView::tapped);
    QSignalSpy removals(list.view, &ui::CardListView::removeRequested);
    QSignalSpy menus(list.view, &ui::CardListView::menuRequested);

    // A click leaves the focus where it is; Tab reaches the list.
    before->setFocus();
    QTest::mouseClick(list.view->viewport(), Qt::LeftButton, {}, list.view->cardRect(list.model.index(1, 0)).center());
    EXPECT_TRUE(before->hasFocus());
    ASSERT_EQ(taps.count(), 1);
    // takeFirst also removes the entry from the spy, so the taps counted further down start from
    // zero.
    EXPECT_EQ(taps.takeFirst()[0].toModelIndex().row(), 1);
    EXPECT_FALSE(list.view->showsFocus());

    // Clears any current row left by the click, so that row 0 below is chosen by the Tab alone.
    list.view->setCurrentIndex(QModelIndex());
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(list.view->hasFocus());
    EXPECT_TRUE(list.view->showsFocus());
    EXPECT_EQ(list.view->currentIndex().row(), 0) << "the first card is current";
    // From row 0, Down goes to 1 and Return taps it; End goes to 3 and Space taps it.
    QTest::keyClick(list.view, Qt::Key_Down);
    QTest::keyClick(list.view, Qt::Key_Return);
    QTest::keyClick(list.view, Qt::Key_End);
    QTest::keyClick(list.view, Qt::Key_Space);
    ASSERT_EQ(taps.count(), 2);
    EXPECT_EQ(taps[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(taps[1][0].toModelIndex().row(), 3);
    // The list only asks for the removal. Nothing here takes the row out of the model, so row 3 is
    // still current for the menu keys.
    QTest::keyClick(list.view, Qt::Key_Delete);
    ASSERT_EQ(removals.count(), 1);
    EXPECT_EQ(removals[0][0].toModelIndex().row(), 3);
    QTest::keyClick(list.view, Qt::Key_Menu);
    QTest::keyClick(list.view, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(menus.count(), 2);
    EXPECT_EQ(menus[0][0].toModelIndex().row(), 3);
    const QRect card = list.view->cardRect(list.model.index(3, 0));
    EXPECT_EQ(menus[0][1].toPoint(), list.view->viewport()->mapToGlobal(card.center())) << "the menu opens on the card";

    // The locked row: no taps or removals, but its menu.
    QTest::keyClick(list.view, Qt::Key_Up);
    // The locked row can still become current; if Up skipped it, its menu would be out of the
    // keyboard's reach.
    ASSERT_EQ(list.view->currentIndex().row(), 2);
    QTest::keyClick(list.view, Qt::Key_Return);
    QTest::keyClick(list.view, Qt::Key_Delete);
    QTest::keyClick(list.view, Qt::Key_Menu);
    EXPECT_EQ(taps.count(), 2);
    EXPECT_EQ(removals.count(), 1);
    ASSERT_EQ(menus.count(), 3);
    EXPECT_EQ(menus[2][0].toModelIndex().row(), 2);
    QTest::mouseClick(list.view->viewport(), Qt::LeftButton, {}, list.view->cardRect(list.model.index(2, 0)).center());
    EXPECT_EQ(taps.count(), 2);
    // The press alone has to ask for the menu; no release is sent.
    QTest::mousePress(list.view->viewport(), Qt::RightButton, {}, list.view->cardRect(list.model.index(2, 0)).center());
    EXPECT_EQ(menus.count(), 4);

    // Every card is named for assistive tools.
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(list.view);
    ASSERT_NE(a11y, nullptr);
    QStringList names;
    for (int i = 0; i < a11y->childCount(); ++i) names << a11y->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(names.contains("Walk 0")) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains("Walk 3")) << names.join(", ").toStdString();
}

TEST_F(CardList, ALongPressIsNotATapAndTheRowUnderThePointerIsWashed) {
    RouteListPage list;
    list.add(listRoute("a", "Walk", 1000), ui::RouteCard::Options{});
    list.page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list.page));
    QSignalSpy taps(list.view, &ui::CardListView::tapped);
    QSignalSpy longPresses(list.view, &ui::CardListView::longPressed);
    const QRect card = list.view->cardRect(list.model.index(0, 0));
    const QPoint inside = card.center();
    // The wash: the card's white darkens under the pointer, a little more while pressed.
    const QPoint plain(card.right() - 4, card.center().y());
    const QColor white = list.view->viewport()->grab().toImage().pixelColor(plain);
    QTest::mouseMove(list.view->viewport(), inside);
    // Sent straight to the viewport and handled before sendEvent returns, so the hover does not
    // depend on when the window system delivers a move.
    QMouseEvent move(QEvent::MouseMove, QPointF(inside), QPointF(list.view->viewport()->mapToGlobal(inside)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list.view->viewport(), &move);
    EXPECT_EQ(list.view->hoveredIndex().row(), 0);
    const QColor hovered = list.view->viewport()->grab().toImage().pixelColor(plain);
    EXPECT_LT(hovered.lightness(), white.lightness());
    // The button stays down from here until the long press has been reported.
    QTest::mousePress(list.view->viewport(), Qt::LeftButton, {}, inside);
    const QColor pressed = list.view->viewport()->grab().toImage().pixelColor(plain);
    EXPECT_LT(pressed.lightness(), hovered.lightness());
    // The 30 seconds are only a limit; wait returns as soon as the signal comes.
    ASSERT_TRUE(longPresses.wait(30'000));
    // The release is where a tap could still slip out, so the signals are counted after it.
    QTest::mouseRelease(list.view->viewport(), Qt::LeftButton, {}, inside);
    EXPECT_EQ(longPresses.count(), 1);
    EXPECT_EQ(taps.count(), 0) << "a long press is not also a tap";
}

TEST_F(CardList, LabelsOnATappableCardKeepTheirOwnColour) {
    // A button's text colour would otherwise win over a label's own: grey texts came out black.
    QWidget host;
    auto* card = new ui::TappableCard(&host);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(17, 17, 17, 17);
    QLabel* label = ui::textLabel(QStringLiteral("Let scripts and CI tests drive playback."),
                                  ui::AppTypography::body().withColor(ui::AppColors::muted), card);
    column->addWidget(label);
    card->resize(card->sizeHint());
    host.resize(card->size());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Only the label is grabbed, which keeps the card's border out of the search for the darkest
    // pixel.
    const QImage picture = label->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The edges of antialiased letters are lighter than their strokes, so the darkest pixel comes
    // closest to the ink's real colour.
    int darkest = 255;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) darkest = std::min(darkest, qGray(picture.pixel(x, y)));
    }
    EXPECT_LT(darkest, 0xF0) << "the text is drawn";
    // Ink darker than muted would fall below this bound; two steps are left for rounding.
    EXPECT_GE(darkest, qGray(color(ui::AppColors::muted).rgb()) - 2) << "in grey, not in the ink of a button's text";
}

}  // namespace
