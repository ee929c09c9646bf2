// What a running run and an open edit keep the user from doing on the routes page, and what the
// scenario menu offers for the chosen phone.
#include "features/common/application/notifier.h"
#include "features/common/domain/companion_app.h"
#include "features/editing/application/route_editor.h"
#include "features/editing/presentation/discard_changes_dialog.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/delete_route_dialog.h"
#include "features/routes/presentation/panel_controls.h"
#include "features/routes/presentation/player_panel.h"
#include "features/routes/presentation/route_list_column.h"
#include "features/routes/presentation/routes_page.h"
#include "shell/frame/clamped_text.h"
#include "shell/frame/desktop_shell.h"
#include "shell/frame/picker_field.h"
#include "shell/overlay/snack_host.h"
#include "testing/app/app_harness.h"
#include "testing/app/route_list.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"
#include "ui/widgets/app_chip.h"
#include "ui/widgets/info_note.h"
#include "ui/widgets/removable_chip.h"
#include "ui/widgets/route_card.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::AppHarness;
using testing_support::at;
using testing_support::waitUntil;

// Answers the question before an edit with changes is left, as `leave` says, and counts it.
struct DiscardAnswers {
    // Read at the moment a question is answered, so a test can change it between two questions.
    bool leave = false;
    // A running total that is not reset, so tests compare it with 1, 2, 3 and so on as the
    // questions come.
    int asked = 0;
    QTimer watch;
    DiscardAnswers() {
        // A question can come up while the test is still inside a click or a runTask. The answer
        // therefore comes from a timer, which fires whenever events are processed, every 10 ms.
        watch.setInterval(10);
        // The slot keeps a pointer to this object, so the object must stay where it was built; the
        // QTimer member already rules out copying it.
        QObject::connect(&watch, &QTimer::timeout, [this] {
            // The cast gives null when no modal widget is open and when it is of another type, so
            // other dialogs are left for the test to answer.
            auto* ask = qobject_cast<DiscardChangesDialog*>(QApplication::activeModalWidget());
            if (!ask || !ask->isVisible()) return;
            // Counted before the click, so the total is already right for whatever runs as a
            // result of the answer.
            ++asked;
            QTest::mouseClick(leave ? ask->discardButton() : ask->keepButton(), Qt::LeftButton);
        });
        watch.start();
    }
};

RouteEditor& editor(AppHarness& h) { return h.container().read(routeEditorProvider); }

// Opens an edit of the route with one point added, so leaving it asks.
void editWithAChange(AppHarness& h, const route_core::SavedRoute& route) {
    // The edit has to be open before a point can be inserted, so the start is run to its end
    // first.
    testing_support::runTask(editor(h).start(route));
    editor(h).insert(at(52.0, 4.005));
    // A fatal assertion ends this helper but not the test that called it; the failure is still
    // recorded.
    ASSERT_TRUE(editor(h).state() && editor(h).state()->changed());
}

// The tests using these options find menu entries and compare messages by their English text.
AppHarness::Options englishLocks() {
    AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":"en"})");
    return o;
}

// Compares the whole text, so it depends on the language in use. The result is null when no entry
// matches, and callers use it directly, so the text has to be one the menu has.
QAction* entry(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a;
    }
    return nullptr;
}

// Looks the page up again on each call and expects the routes page to be the current one.
RoutesPage& page(AppHarness& h) { return *qobject_cast<RoutesPage*>(h.shell().currentPage()); }

TEST(RoutesLocks, ARunningRunKeepsTheActiveRouteAndItsDeletion) {
    AppHarness h(englishLocks());
    // One phone on USB is listed before the app starts, so that there is a device to play on.
    h.tools().setUsbmuxList(
        R"([{"DeviceName": "Ana's iPhone", "UniqueDeviceID": "u1", "ProductVersion": "16.7.2", "ConnectionType": "USB"}])");
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    Routes& routes = h.container().read(routesProvider);
    const auto other =
        testing_support::runTask(routes.addDrawn(QStringLiteral("Other"), {at(52.0, 4.0), at(52.01, 4.01)}));
    const auto played =
        testing_support::runTask(routes.addDrawn(QStringLiteral("Played"), {at(52.0, 4.0), at(52.02, 4.02)}));
    // The main button plays the selected route, so the selection decides which of the two gets the
    // lock.
    h.container().read(selectedRouteProvider).setState(played.id);
    RouteListColumn& column = *page(h).listColumn();
    PanelControls& controls = *page(h).playerPanel()->controls();
    ASSERT_TRUE(waitUntil([&] { return controls.mainButton()->isEnabled(); }));
    QTest::mouseClick(controls.mainButton(), Qt::LeftButton);
    DesktopPlayback& player = h.container().read(desktopPlaybackProvider);
    // The locks follow the playback status, so nothing below is checked until the run has really
    // begun.
    ASSERT_TRUE(waitUntil([&] { return player.state().status == DesktopPlaybackStatus::playing; }));

    // Taps stay on the active route; the other card still looks live, for its long press.
    ASSERT_TRUE(waitUntil([&] { return column.model()->look(column.model()->rowOf(other.id)).interactive == false; }));
    // Two separate things: the model's flag stops the tap from selecting, while the painted card
    // stays enabled so that it does not look dead.
    EXPECT_TRUE(column.paintedCard(other.id)->isEnabled());
    testing_support::clickCard(column, other.id);
    // Gives a wrong change of selection time to happen before the selection is compared.
    h.settle();
    EXPECT_EQ(h.container().read(selectedRouteProvider).state(), std::optional<QString>(played.id));
    EXPECT_TRUE(column.paintedCard(played.id)->isEnabled());
    ASSERT_NE(column.paintedCard(played.id)->statusPill(), nullptr);
    EXPECT_EQ(column.paintedCard(played.id)->statusPill()->text(), "Playing");
    // Each row is as tall as its card: the played one with its pill and wider border.
    h.settle();
    // The rows are laid out by the list and the cards are painted, so a row could keep its old
    // height after the pill appears; each one is compared with its card's own size hint.
    for (const QString& id : {played.id, other.id}) {
        EXPECT_EQ(column.cardRect(id).height(), column.paintedCard(id)->sizeHint().height()) << id.toStdString();
    }
    EXPECT_GT(column.cardRect(played.id).height(), column.cardRect(other.id).height());

    struct Case {
        QString id;
        // Editing is refused for both routes during a run, but deletion just for the one being
        // played.
        bool deletable;
    };
    for (const Case& c : {Case{played.id, false}, Case{other.id, true}}) {
        QMenu* menu = column.openMenu(c.id, QPoint(10, 10));
        ASSERT_NE(menu, nullptr);
        QAction* edit = entry(menu, "Edit route");
        EXPECT_FALSE(edit->isEnabled());
        EXPECT_EQ(edit->toolTip(), "Stop playback to edit a route");
        EXPECT_EQ(entry(menu, "Delete")->isEnabled(), c.deletable) << c.id.toStdString();
        // Closed before the next round opens a menu for the other card.
        menu->close();
    }
    // Duplicating while playing keeps the selection and offers no Edit.
    testing_support::runTask(column.duplicate(other));
    EXPECT_EQ(h.snacks().currentText(), "Copied as Other copy");
    // A passing message, unlike the persistent one with an action button that a copy gets in the
    // open-edit test below.
    EXPECT_FALSE(h.snacks().persistent());
    EXPECT_EQ(h.container().read(selectedRouteProvider).state(), std::optional<QString>(played.id));

    QTest::mouseClick(controls.stopButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return player.state().status == DesktopPlaybackStatus::idle; }));
    // A new menu is opened once the run is idle, to show that the stop has lifted both locks on
    // the played route.
    QMenu* menu = column.openMenu(played.id, QPoint(10, 10));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(entry(menu, "Delete")->isEnabled());
    EXPECT_TRUE(entry(menu, "Edit route")->isEnabled());
    entry(menu, "Edit route")->trigger();
    ASSERT_TRUE(waitUntil([&] { return editor(h).editedId() == std::optional<QString>(played.id); }));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// The parameter is the language code, so the whole test runs once for each language. Persian is
// laid out from right to left, and the press must work in both directions.
class RoutesLocksLongPress : public ::testing::TestWithParam<const char*> {};

// While a run plays, another route's card is long-pressed to delete it; the played one's is not.
TEST_P(RoutesLocksLongPress, WhileARunPlaysOtherRoutesStillTakeTheLongPressToDelete) {
    AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":")") + GetParam() + "\"}";
    AppHarness h(o);
    h.tools().setUsbmuxList(
        R"([{"DeviceName": "Ana's iPhone", "UniqueDeviceID": "u1", "ProductVersion": "16.7.2", "ConnectionType": "USB"}])");
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == GetParam(); }));
    Routes& routes = h.container().read(routesProvider);
    const auto other =
        testing_support::runTask(routes.addDrawn(QStringLiteral("Other"), {at(52.0, 4.0), at(52.01, 4.01)}));
    const auto played =
        testing_support::runTask(routes.addDrawn(QStringLiteral("Played"), {at(52.0, 4.0), at(52.02, 4.02)}));
    h.container().read(selectedRouteProvider).setState(played.id);
    RouteListColumn& column = *page(h).listColumn();
    PanelControls& controls = *page(h).playerPanel()->controls();
    ASSERT_TRUE(waitUntil([&] { return controls.mainButton()->isEnabled(); }));
    QTest::mouseClick(controls.mainButton(), Qt::LeftButton);
    DesktopPlayback& player = h.container().read(desktopPlaybackProvider);
    ASSERT_TRUE(waitUntil([&] { return player.state().status == DesktopPlaybackStatus::playing; }));
    // The played card grows when its pill appears, which can move the rows, so the layout has to
    // settle before card positions are read.
    h.settle();

    // Holds the button down until a modal dialog opens or three times the platform's
    // press-and-hold interval has passed: with an interval of 800 ms, that is at most about 2400
    // ms. The result of the wait is ignored, because one card is meant to end it each way; the
    // caller checks which happened.
    auto longPress = [&](const QString& id) {
        // The press goes to the viewport at the card's centre, since the cards are painted in the
        // list and the viewport takes the mouse input.
        const QPoint centre = column.cardRect(id).center();
        QWidget* viewport = column.view()->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, centre);
        QElapsedTimer held;
        held.start();
        waitUntil([&] {
            return QApplication::activeModalWidget() != nullptr ||
                   held.elapsed() > 3 * QGuiApplication::styleHints()->mousePressAndHoldInterval();
        });
        // Released in both cases, so the next press does not start with the button still down.
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre);
    };
    // The played route's card: no question.
    longPress(played.id);
    h.settle();
    // The played card was held for the full time, so no dialog here means it refused the press,
    // not that the press was too short.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Another route's card asks, and Delete removes it while the run goes on.
    longPress(other.id);
    auto* ask = qobject_cast<DeleteRouteDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(ask, nullptr) << "the long press asked";
    QTest::mouseClick(ask->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return column.count() == 1; }));
    // With Other gone, row 0 must be the played route; the count alone would not show which of the
    // two was deleted.
    EXPECT_EQ(column.model()->route(0).id, played.id);
    EXPECT_EQ(player.state().status, DesktopPlaybackStatus::playing);
    EXPECT_EQ(h.container().read(selectedRouteProvider).state(), std::optional<QString>(played.id));
    QTest::mouseClick(controls.stopButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return player.state().status == DesktopPlaybackStatus::idle; }));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, RoutesLocksLongPress, ::testing::Values("en", "fa"));

TEST(RoutesLocks, AnOpenEditIsLeftOnlyWhenTheUserAgrees) {
    // Built before the harness and so destroyed after it, which keeps the answers coming for as
    // long as the harness lives. Its starting answer is to keep the edit.
    DiscardAnswers answers;
    AppHarness h(englishLocks());
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    Routes& routes = h.container().read(routesProvider);
    // A name from a file is shown as it is, never as markup.
    const auto edited =
        testing_support::runTask(routes.addDrawn(QStringLiteral("<b>Ring</b> & co"), {at(52.0, 4.0), at(52.01, 4.01)}));
    const auto other =
        testing_support::runTask(routes.addDrawn(QStringLiteral("Other"), {at(52.0, 4.0), at(52.02, 4.02)}));
    h.container().read(selectedRouteProvider).setState(edited.id);
    RouteListColumn& column = *page(h).listColumn();
    // Both cards must be in the list before one of them can be clicked.
    ASSERT_TRUE(waitUntil([&] { return column.count() == 2; }));
    EXPECT_EQ(page(h).playerPanel()->routeName()->text(), "<b>Ring</b> & co");
    // The added point matters: leaving the edit asks because there is a change to lose.
    editWithAChange(h, edited);

    // The start waits for the edit, and says so.
    PanelControls& controls = *page(h).playerPanel()->controls();
    EXPECT_FALSE(controls.mainButton()->isEnabled());
    // The hint shows that the edit is what holds playing back; a disabled button alone would not
    // say so, as this test lists no phone.
    EXPECT_EQ(controls.hint()->text(), "Save or cancel your edit to play this route.");

    // Declined: the selection stays, and the header's import opens no file dialog.
    testing_support::clickCard(column, other.id);
    ASSERT_TRUE(waitUntil([&] { return answers.asked == 1; }));
    h.settle();
    EXPECT_EQ(h.container().read(selectedRouteProvider).state(), std::optional<QString>(edited.id));
    QTest::mouseClick(page(h).importButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return answers.asked == 2; }));
    h.settle();
    // The question about the edit comes before the file dialog, so declining it means the dialog
    // is not even opened.
    EXPECT_EQ(h.openDialog().asked, 0);
    // The edited route cannot be deleted.
    QMenu* menu = column.openMenu(edited.id, QPoint(10, 10));
    ASSERT_NE(menu, nullptr);
    // Still the edited route, because both attempts to leave it were declined.
    EXPECT_FALSE(entry(menu, "Delete")->isEnabled());
    menu->close();

    // A copy made meanwhile is offered for editing until the snack bar is dismissed.
    testing_support::runTask(column.duplicate(other));
    // Opening the copy asked to leave the edit, and was declined.
    EXPECT_EQ(answers.asked, 3);
    EXPECT_EQ(h.container().read(selectedRouteProvider).state(), std::optional<QString>(edited.id));
    EXPECT_EQ(h.snacks().currentText(), "Copied as Other copy");
    // The copy exists although opening it was declined, so the message stays, with a button to
    // open it later.
    EXPECT_TRUE(h.snacks().persistent());
    ASSERT_NE(h.snacks().actionButton(), nullptr);
    // From here on the questions are answered with leaving, so the same offer now goes through.
    answers.leave = true;
    QTest::mouseClick(h.snacks().actionButton(), Qt::LeftButton);
    // The open edit must now belong to the copy, which is recognised by its saved name.
    ASSERT_TRUE(waitUntil([&] { return editor(h).state() && editor(h).state()->saved.name == "Other copy"; }));
    EXPECT_EQ(answers.asked, 4) << "the edit with changes was left first";

    // Agreed: the other route is selected.
    editor(h).insert(at(52.0, 4.015));
    testing_support::clickCard(column, other.id);
    ASSERT_TRUE(waitUntil(
        [&] { return h.container().read(selectedRouteProvider).state() == std::optional<QString>(other.id); }));
    EXPECT_EQ(answers.asked, 5);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST(PanelScenarios, TheAddMenuOffersWhatThePhoneCanShow) {
    struct Case {
        const char* what;
        bool iphone;
        bool android;
        // How many entries the add menu has for this phone.
        int kinds;
        // Whether the note about iPhones is shown beside the scenarios.
        bool note;
    };
    // Having no phone is treated like having an iPhone: 3 entries and the note. An Android phone
    // with the companion app gets 6 entries and no note.
    const Case cases[] = {
        {"no phone", false, false, 3, true}, {"iPhone", true, false, 3, true}, {"Android", false, true, 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppHarness h(englishLocks());
        if (c.iphone)
            h.tools().setUsbmuxList(R"([{"DeviceName": "P", "UniqueDeviceID": "u1", "ProductVersion": "16.7.2"}])");
        // The serial R58 has to be the same in both calls, as it ties the installed companion
        // package to the listed device.
        if (c.android) {
            h.tools().setAdbDevices({"R58 device model:Galaxy transport_id:3"});
            h.tools().setAdbPackages("R58", {companionPackage()});
        }
        ASSERT_TRUE(h.start());
        ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
        testing_support::runTask(
            h.container().read(routesProvider).addDrawn(QStringLiteral("Walk"), {at(52.0, 4.0), at(52.01, 4.01)}));
        PlayerPanel& panel = *page(h).playerPanel();
        // Without a phone the picker has nothing to list, so waiting for an item would time out in
        // the first case.
        if (c.iphone || c.android) {
            ASSERT_TRUE(waitUntil([&] { return !panel.devicePicker()->items().empty(); }));
        }
        h.settle();
        PanelScenarios& scenarios = *panel.scenarios();
        // isHidden() tells whether the note itself was hidden, whatever the state of its parents,
        // which isVisible() would mix in.
        EXPECT_EQ(!scenarios.iphoneNote()->isHidden(), c.note);
        QMenu* menu = scenarios.openMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->actions().size(), c.kinds);
        // The last entry exists in every case but need not be the same kind of scenario in a menu
        // of 3 and one of 6, so just the end of the chip's label, its time, is compared below.
        menu->actions().back()->trigger();
        menu->close();
        ASSERT_EQ(scenarios.chips().size(), 1u);
        EXPECT_TRUE(scenarios.chips()[0]->label().endsWith(" · at 01:00"))
            << scenarios.chips()[0]->label().toStdString();
        // The chip that adds one says its time the same way.
        EXPECT_EQ(scenarios.addChip()->label(), QStringLiteral("Add at 01:00"));
        // Deleting the chip removes the scenario.
        ASSERT_NE(scenarios.chips()[0]->deleteButton(), nullptr);
        QTest::mouseClick(scenarios.chips()[0]->deleteButton(), Qt::LeftButton);
        // The scenarios must be empty again, so the chip's delete button has to remove the
        // scenario as well as the chip.
        ASSERT_TRUE(waitUntil([&] { return scenarios.chips().empty(); }));
    }
}

}  // namespace
}  // namespace vepra
