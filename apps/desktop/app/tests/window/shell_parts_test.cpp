/*
 * Tests the parts of the desktop shell around the pages: playback reporting, the release text,
 * opening web addresses, the page header, snack messages, the shade behind modal dialogs and the
 * guard that turns exceptions into messages. Fakes and scoped sinks record what would otherwise
 * leave the app. The snack and guard tests build a window with an overlay on it and ask for the
 * snack host from a widget, since the answer depends on which modal dialog is up. Windows are
 * shown, and mostly waited for until exposed, before positions or pixels are read.
 */
#include "app/root/app_release.h"
#include "app/root/playback_status_watcher.h"
#include "foundation/core/errors.h"
#include "foundation/events/app_events.h"
#include "l10n/app_localizations.h"
#include "shell/frame/desktop_page.h"
#include "shell/frame/guarded.h"
#include "shell/overlay/modal_backdrop.h"
#include "shell/overlay/root_overlay.h"
#include "shell/overlay/snack_host.h"
#include "shell/platform/open_external.h"
#include "testing/app/app_harness.h"
#include "testing/fake_tools.h"
#include "testing/recording_error_sink.h"
#include "testing/recording_event_sink.h"
#include "testing/run_task.h"

#include <QCoro/QCoroTimer>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace vepra {
namespace {

using testing_support::runTask;
using testing_support::waitUntil;

// A player whose state the test sets.
class ScriptedPlayer : public StateNotifier<DesktopPlaybackState> {
public:
    // The error is overwritten on each call, so a status given without one also clears the message
    // of an earlier failure.
    void go(DesktopPlaybackStatus status, std::optional<QString> error = std::nullopt) {
        DesktopPlaybackState next = state();
        next.status = status;
        next.error = std::move(error);
        setState(next);
    }
    // A change of another field only.
    void tick() {
        // Starts from a copy of the current state, so status and error stay as they were and a
        // watcher sees a new state with an old status.
        DesktopPlaybackState next = state();
        next.index += 1;
        setState(next);
    }
};

TEST(PlaybackStatusWatcher, LogsAndReportsOncePerChange) {
    testing_support::ScopedEventSink events;
    testing_support::ScopedErrorSink errors;
    ScriptedPlayer player;
    player.go(DesktopPlaybackStatus::finished);  // the status at the start is no change
    PlaybackStatusWatcher watcher(player);
    EXPECT_TRUE(events.names().isEmpty());

    // Of all these steps only the move from playing to finished gives an event. The second
    // finished repeats the status and the ticks leave it alone, so neither adds another.
    player.go(DesktopPlaybackStatus::idle);
    player.go(DesktopPlaybackStatus::starting);
    player.go(DesktopPlaybackStatus::playing);
    player.tick();
    player.go(DesktopPlaybackStatus::finished);
    player.go(DesktopPlaybackStatus::finished);
    player.tick();
    EXPECT_EQ(events.names(), QStringList{"playbackFinished"});

    // Leaving finished, pausing and resuming are real changes, yet none of them is logged, so the
    // count stays at 1.
    player.go(DesktopPlaybackStatus::playing);
    player.go(DesktopPlaybackStatus::paused);
    player.go(DesktopPlaybackStatus::playing);
    EXPECT_EQ(events.names().size(), 1);
    EXPECT_TRUE(errors.reports().isEmpty());

    // The second call brings a new message but the same status, so "again" is not reported: the
    // status decides, not the text.
    player.go(DesktopPlaybackStatus::error, QStringLiteral("pymobiledevice3 exited with 1"));
    player.go(DesktopPlaybackStatus::error, QStringLiteral("again"));
    ASSERT_EQ(errors.reports().size(), 1);
    EXPECT_EQ(errors.reports()[0], "playback: Playback stopped: pymobiledevice3 exited with 1");

    // A stop in error without a message reports the empty text.
    player.go(DesktopPlaybackStatus::idle);
    // The step to idle just before makes this a change again. Straight from the earlier error it
    // would be a repeat and go unreported.
    player.go(DesktopPlaybackStatus::error);
    ASSERT_EQ(errors.reports().size(), 2);
    EXPECT_EQ(errors.reports()[1], "playback: Playback stopped: ");
}

// The build goes into brackets only when there is exactly one plus sign. With none, or with two as
// in 1+2+3, the text comes back as it was.
TEST(AppRelease, ShowsVersionAndBuild) {
    EXPECT_EQ(appReleaseShown(QStringLiteral("1.0.2+24")), "1.0.2 (24)");
    // Without an argument the app's own release is shown, so this expected text has to change
    // along with it.
    EXPECT_EQ(appReleaseShown(), "1.0.2 (24)");
    EXPECT_EQ(appReleaseShown(QStringLiteral("1.0.2")), "1.0.2");
    EXPECT_EQ(appReleaseShown(QStringLiteral("1+2+3")), "1+2+3");
}

TEST(OpenExternal, PassesOnlyWebAddressesAsTheyAre) {
    struct Case {
        QString address;
        bool opened;
    };
    // The scheme may be in capitals, and the address is then still handed on unchanged. Refused
    // are quotes, spaces, line breaks and direction marks, other schemes, a missing host or
    // scheme, empty text and too great a length: the last row has 20 + 2048 = 2068 characters.
    const Case cases[] = {
        {QStringLiteral("https://morvek.com/vepra/terms"), true},
        {QStringLiteral("http://example.org/a?b=c&d=e#f"), true},
        {QStringLiteral("HTTPS://Example.org/"), true},
        {QStringLiteral("https://example.org/\" & calc.exe"), false},
        {QStringLiteral("https://example.org/a b"), false},
        {QStringLiteral("https://example.org/\n"), false},
        {QStringLiteral("https://example.org/\u202Etxt"), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("ms-settings:privacy-location"), false},
        {QStringLiteral("https:///nohost"), false},
        {QStringLiteral("example.org"), false},
        {QStringLiteral(""), false},
        {QStringLiteral("https://example.org/") + QString(2048, QLatin1Char('a')), false},
    };
    for (const Case& c : cases) {
        // A new opener for each case, so an address passed in one round cannot count in the next.
        testing_support::FakeExternalOpener opener;
        runTask(openExternal(opener, c.address));
        if (c.opened) {
            EXPECT_EQ(opener.opened, QStringList{c.address}) << c.address.toStdString();
        } else {
            EXPECT_TRUE(opener.opened.isEmpty()) << c.address.toStdString();
        }
    }
    // Exactly 2,048 characters still pass.
    const QString longest = QStringLiteral("https://example.org/") + QString(2048 - 20, QLatin1Char('a'));
    // The part before the letters has 20 characters and 2028 letters follow, which makes 2048. The
    // assertion catches a change of the prefix that would move the test off the limit.
    ASSERT_EQ(longest.size(), 2048);
    // An empty result means the address is not refused.
    EXPECT_FALSE(refusedWebAddress(longest).has_value());
}

#ifndef Q_OS_WIN
// xdg-open's exit status says whether a browser took the address: 0 it did, 3 no tool for it,
// 4 the browser failed. Qt's own call would only say that xdg-open started.
TEST(SystemExternalOpener, FollowsXdgOpensExitStatus) {
    QTemporaryDir bin;
    const QString script = bin.filePath(QStringLiteral("xdg-open"));
    const QString record = bin.filePath(QStringLiteral("called"));
    // The temporary folder comes first in PATH, so the script written below is found before an
    // installed xdg-open. The system folders after it keep the usual tools within reach.
    testing_support::ScopedEnv path("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");
    const struct {
        int exit;
        bool opened;
    } cases[] = {{0, true}, {3, false}, {4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit);
        // Removes the record of the previous round, so the one read at the end can only come from
        // this run.
        QFile::remove(record);
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The script writes its arguments to the record, joined by spaces, and then exits with the
        // code of the case. The %s is left for printf, because arg replaces only numbered markers.
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$*\" > '%1'\nexit %2\n").arg(record).arg(c.exit).toUtf8());
        file.close();
        // The file needs the execute permission to be started as a program, and it was closed
        // before so that the whole script is on disk.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SystemExternalOpener opener;
        bool failed = false;
        try {
            // The question mark and the ampersand in the address mean something to a shell, so
            // they would show up damaged in the record if one took the address apart.
            runTask(opener.open(QStringLiteral("https://example.org/vepra/terms?a=1&b=2")));
        } catch (const foundation::StateError&) {
            failed = true;
        }
        EXPECT_EQ(failed, !c.opened);
        QFile called(record);
        // The script writes its record before it exits, so the file must be there for the failing
        // codes as well.
        ASSERT_TRUE(called.open(QIODevice::ReadOnly));
        EXPECT_EQ(called.readAll(), "https://example.org/vepra/terms?a=1&b=2") << "the address as one argument";
    }
}
#endif

TEST(DesktopPage, ShowsTheTitleAndTheActionsAtTheEnd) {
    DesktopPage plain(QStringLiteral("Routes & more"));
    // The ampersand stays a plain character of the title, and the plain text format keeps a title
    // with tags in it from being drawn as markup.
    EXPECT_EQ(plain.title(), "Routes & more");
    EXPECT_EQ(plain.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(plain.actions(), nullptr);
    plain.resize(800, 400);
    auto* button = new QPushButton(QStringLiteral("Import"));
    DesktopPage withActions(QStringLiteral("Routes"), nullptr, button);
    // The direction is fixed because the end of the row is on the right only when reading left to
    // right, and the check below compares x positions.
    withActions.setLayoutDirection(Qt::LeftToRight);
    withActions.resize(800, 400);
    withActions.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&withActions));
    EXPECT_EQ(withActions.actions(), button);
    // The two widgets may have different parents, so both positions are mapped to the page. mapTo
    // needs an ancestor as its target, so the button must really sit inside the page.
    EXPECT_GT(button->mapTo(&withActions, QPoint(0, 0)).x(),
              withActions.titleLabel()->mapTo(&withActions, QPoint(0, 0)).x());
    // Only the 24 pixels from the left edge are fixed here; the height is read from the label.
    EXPECT_EQ(withActions.titleLabel()->mapTo(&withActions, QPoint(0, 0)), QPoint(24, withActions.titleLabel()->y()));
}

TEST(SnackHost, PlainSnacksGoAwayActionSnacksStayUntilActedOn) {
    QWidget window;
    window.resize(1280, 720);
    auto* overlay = new RootOverlay(&window);
    window.show();
    SnackHost* snacks = overlay->snackHost();
    EXPECT_EQ(SnackHost::of(&window), snacks);
    EXPECT_EQ(snacks->currentText(), "");
    EXPECT_TRUE(overlay->isHidden()) << "an overlay with nothing on it takes no clicks";

    snacks->show(QStringLiteral("Saved <b>x</b> & y"));
    EXPECT_EQ(snacks->currentText(), "Saved <b>x</b> & y");
    EXPECT_FALSE(snacks->persistent());
    EXPECT_FALSE(overlay->isHidden());
    // The overlay lies over the pages, and its mask cuts it down to the snack. A click outside the
    // mask, as at (10, 10), goes to the widget below.
    EXPECT_TRUE(overlay->mask().contains(snacks->geometry().center()));
    EXPECT_FALSE(overlay->mask().contains(QPoint(10, 10))) << "the pages around the snack stay usable";

    int acted = 0;
    // Giving an action is enough to make the snack persistent. Qt buttons read a single ampersand
    // as a shortcut mark, so it has to be doubled to be shown.
    snacks->show(QStringLiteral("Copied as Walk"), SnackHost::Action{QStringLiteral("Edit & go"), [&] { ++acted; }});
    EXPECT_TRUE(snacks->persistent());
    EXPECT_EQ(snacks->actionButton()->text(), "Edit && go");
    // One click runs the action once and also takes the snack away.
    QTest::mouseClick(snacks->actionButton(), Qt::LeftButton);
    EXPECT_EQ(acted, 1);
    EXPECT_EQ(snacks->currentText(), "");

    // The third argument makes a snack stay without an action, so the close button is what the
    // user has to dismiss it.
    snacks->show(QStringLiteral("stays"), std::nullopt, true);
    EXPECT_TRUE(snacks->closeButton()->isVisible());
    QTest::mouseClick(snacks->closeButton(), Qt::LeftButton);
    EXPECT_EQ(snacks->currentText(), "");
    EXPECT_TRUE(overlay->isHidden());
}

TEST(SnackHost, ItsTextKeepsSixteenPixelsFromTheStartingEdgeInBothDirections) {
    QWidget window;
    window.resize(800, 600);
    auto* overlay = new RootOverlay(&window);
    window.show();
    SnackHost* snacks = overlay->snackHost();
    // Left to right comes twice, so the margins are also checked after switching back from the
    // other direction.
    for (const Qt::LayoutDirection d : {Qt::LeftToRight, Qt::RightToLeft, Qt::LeftToRight}) {
        SCOPED_TRACE(d == Qt::RightToLeft ? "rtl" : "ltr");
        window.setLayoutDirection(d);
        snacks->show(QStringLiteral("Saved"), std::nullopt, true);
        // Places the children at once; otherwise the layout might wait for the event loop and the
        // rectangles read below could be old.
        snacks->layout()->activate();
        const QRect text = snacks->findChild<QLabel*>()->geometry();
        const QRect close = snacks->closeButton()->geometry();
        if (d == Qt::RightToLeft) {
            // QRect::right() is the last pixel inside, hence the extra 1: with a width of 300 and
            // a right of 283 the gap is 300 - 1 - 283 = 16.
            EXPECT_EQ(snacks->width() - 1 - text.right(), 16);
            EXPECT_EQ(close.left(), 8);
        } else {
            EXPECT_EQ(text.left(), 16);
            EXPECT_EQ(snacks->width() - 1 - close.right(), 8);
        }
        snacks->dismiss();
    }
}

// Every modal dialog over the window, of whatever kind, has the one shade behind it, and only
// while it shows.
TEST(ModalBackdrop, ShadesTheWindowWhileAModalDialogShowsAndOnlyThen) {
    QWidget window;
    window.resize(800, 600);
    // A filled white window gives a known starting grey of 255, whatever the system's theme.
    window.setAutoFillBackground(true);
    QPalette white = window.palette();
    white.setColor(QPalette::Window, Qt::white);
    window.setPalette(white);
    auto* backdrop = new ModalBackdrop(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Takes a picture of the window with its child widgets. A dialog is a window of its own and is
    // not in the picture, so the pixel shows the page or the shade over it.
    auto shadeAt = [&window] { return qGray(window.grab().toImage().pixel(20, 20)); };
    EXPECT_EQ(shadeAt(), 255);
    for (const bool asMessage : {false, true}) {
        SCOPED_TRACE(asMessage ? "a message box" : "a dialog");
        std::unique_ptr<QDialog> dialog =
            asMessage ? std::make_unique<QMessageBox>(QMessageBox::Question, QStringLiteral("Delete?"),
                                                      QStringLiteral("Delete the route?"), QMessageBox::Ok, &window)
                      : std::make_unique<QDialog>(&window);
        // open() makes the dialog modal to its window and returns at once, so the checks can run
        // while it is up; exec() would block here.
        dialog->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        EXPECT_TRUE(backdrop->isVisible());
        EXPECT_EQ(backdrop->geometry(), window.rect());
        // For equal parts the grey value is the part itself, so 0xAF means that the shade turns
        // white from 255 into 175.
        EXPECT_EQ(shadeAt(), qGray(QColor(0xAF, 0xAF, 0xAF).rgb())) << "white under the shade";
        dialog->reject();
        // No waiting here: the shade must be gone by the time reject() returns.
        EXPECT_FALSE(backdrop->isVisible());
        EXPECT_EQ(shadeAt(), 255);
    }
    // A dialog that is not modal leaves the window as it is.
    QDialog loose(&window);
    // show() leaves the dialog without modality, unlike open() above, so the backdrop must stay
    // hidden.
    loose.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&loose));
    EXPECT_FALSE(backdrop->isVisible());
}

// A small dialog's buttons stay clear: the snack stands below its box, or above it when the
// box reaches the window's bottom, in a window of its own that the pointer still reaches.
TEST(SnackHost, OverASmallDialogTheSnackStandsBesideTheBoxNeverOnItsButtons) {
    QWidget window;
    window.resize(1280, 720);
    new RootOverlay(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The dialog and the snack are separate windows here, so all rectangles are compared in screen
    // coordinates.
    const QRect area(window.mapToGlobal(QPoint()), window.size());
    for (const bool low : {false, true}) {
        SCOPED_TRACE(low ? "a box at the window's bottom" : "a box in the middle");
        QDialog dialog(&window);
        dialog.setModal(true);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
        dialog.resize(420, 200);
        cancel->setGeometry(300, 150, 100, 36);
        dialog.open();
        // The box is 200 high. In the middle of the 720 high window it leaves about 261 pixels
        // below it, enough for the snack; the low one ends 21 pixels above the window's bottom, so
        // the snack has to go above.
        dialog.move(area.center().x() - 210, low ? area.bottom() - 220 : area.center().y() - 100);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        SnackHost* snacks = SnackHost::of(cancel);
        ASSERT_NE(snacks, nullptr);
        bool acted = false;
        snacks->show(QStringLiteral("Could not save: Disk full"),
                     SnackHost::Action{QStringLiteral("Retry"), [&acted] { acted = true; }});
        ASSERT_TRUE(snacks->isVisible());
        // As a child of the dialog the snack would be clipped to the box, so it can stand beside
        // it only as a window of its own.
        EXPECT_TRUE(snacks->isWindow());
        const QRect at(snacks->mapToGlobal(QPoint()), snacks->size());
        const QRect box(dialog.mapToGlobal(QPoint()), dialog.size());
        EXPECT_TRUE(area.contains(at)) << "inside the window";
        EXPECT_FALSE(at.intersects(box)) << "clear of the dialog's box";
        EXPECT_EQ(at.top() > box.bottom(), !low) << "below the box when there is room, else above";
        QTest::mouseClick(snacks->actionButton(), Qt::LeftButton);
        EXPECT_TRUE(acted) << "the action is reached while the dialog is modal";
        EXPECT_TRUE(snacks->isHidden());
        dialog.reject();
    }
}

TEST(SnackHost, AMessageShowsOverTheModalDialogOnTopAndOverTheDialogItCameFrom) {
    QWidget window;
    window.resize(1280, 720);
    auto* overlay = new RootOverlay(&window);
    auto* page = new QWidget(&window);
    page->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A dialog that covers most of the window, as the directions dialog does.
    QDialog dialog(&window);
    dialog.setModal(true);
    auto* field = new QLabel(QStringLiteral("Start"), &dialog);
    // With 660 of the window's 720 pixels taken, only 60 are left above and below together, so
    // here the snack is expected inside the dialog.
    dialog.resize(900, 660);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    auto visibleOver = [](SnackHost* snack, QDialog& over) {
        // The snack must be a visible part of the given dialog and lie fully within it, or the
        // pixel read below would say nothing about it.
        if (!snack || snack->window() != &over || !snack->isVisible()) return false;
        if (!QRect(QPoint(), over.size()).contains(snack->geometry())) return false;
        // Drawn: the dialog's picture has the snack's dark fill where the snack is.
        const QImage shot = over.grab().toImage();
        // Six pixels in from the left edge at half height is within the snack's margin, so the
        // pixel shows the fill and not a letter.
        const QPoint inside = snack->geometry().topLeft() + QPoint(6, snack->height() / 2);
        return qGray(shot.pixel(inside)) < 60;
    };
    // From a widget of the dialog.
    SnackHost* fromDialog = SnackHost::of(field);
    ASSERT_NE(fromDialog, nullptr);
    fromDialog->show(QStringLiteral("No location for this computer."));
    EXPECT_TRUE(visibleOver(fromDialog, dialog));
    EXPECT_TRUE(overlay->snackHost()->isHidden()) << "nothing behind the dialog";
    fromDialog->dismiss();
    // From the page under it, while the dialog is up.
    SnackHost* fromPage = SnackHost::of(page);
    // The page asks from behind the modal dialog, and its message would be covered there, so it
    // gets the dialog's host.
    EXPECT_EQ(fromPage, fromDialog);
    fromPage->show(QStringLiteral("Could not save: disk full"));
    EXPECT_TRUE(visibleOver(fromPage, dialog));
    // Once the dialog is gone, the window's own snack bar again.
    dialog.close();
    ASSERT_TRUE(waitUntil([&] { return !dialog.isVisible(); }));
    // Both widgets fall back to the overlay. The label still belongs to the closed dialog, which
    // is hidden but not destroyed, so its host is chosen by what is showing and not just by its
    // parent.
    EXPECT_EQ(SnackHost::of(page), overlay->snackHost());
    EXPECT_EQ(SnackHost::of(field), overlay->snackHost());
}

TEST(Guarded, ShowsExpectedFailuresTranslatedAndOthersAsAGenericFailure) {
    testing_support::ScopedErrorSink errors;
    QWidget window;
    window.resize(800, 600);
    auto* overlay = new RootOverlay(&window);
    auto* page = new QWidget(&window);
    window.show();
    AppLocalizations::setCurrent(AppLocalizations::persian());

    // guarded runs the function and lets no exception out. The English message is what the
    // translation is looked up by, so the Persian text appears.
    guarded(QStringLiteral("playback"), page,
            [] { throw foundation::FormatException(QStringLiteral("Nothing is playing")); });
    EXPECT_EQ(overlay->snackHost()->currentText(), "چیزی در حال پخش نیست");
    guarded(QStringLiteral("routes"), page,
            [] { throw foundation::StateError(QStringLiteral("No file for route x")); });
    EXPECT_EQ(overlay->snackHost()->currentText(), genericFailureText());
    // An int has no message and no common base class with the other exceptions, yet it must be
    // caught and reported too, which makes three reports.
    guarded(QStringLiteral("routes"), page, [] { throw 42; });
    EXPECT_EQ(errors.reports().size(), 3);
    EXPECT_TRUE(errors.reports()[0].startsWith("playback: "));
    // The report keeps the original text with the area in front, while the user saw only the
    // generic failure.
    EXPECT_EQ(errors.reports()[1], "routes: Bad state: No file for route x");

    // A coroutine root: the failure after a wait still shows while the page lives ...
    auto failing = []() -> QCoro::Task<void> {
        // The timer makes the coroutine wait, so it throws only after guarded has returned, when
        // no surrounding call is left to catch it.
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(1);
        co_await timer;
        throw foundation::FormatException(QStringLiteral("Search failed. Check the internet connection."));
    };
    guarded(QStringLiteral("places"), page, failing());
    // The wait lets the timer fire. Until then there are still three reports.
    ASSERT_TRUE(waitUntil([&] { return errors.reports().size() == 4; }));
    EXPECT_EQ(overlay->snackHost()->currentText(),
              "جست‌وجو نشد. اتصال اینترنت را بررسی کنید.");
    // ... and is only reported once the page has gone.
    overlay->snackHost()->dismiss();
    guarded(QStringLiteral("places"), page, failing());
    // The page goes while the coroutine is still waiting, so the failure later finds no widget to
    // show itself on. The snack was dismissed before, so an empty text at the end proves that
    // nothing new was shown.
    delete page;
    ASSERT_TRUE(waitUntil([&] { return errors.reports().size() == 5; }));
    EXPECT_EQ(overlay->snackHost()->currentText(), "");
}

}  // namespace
}  // namespace vepra
