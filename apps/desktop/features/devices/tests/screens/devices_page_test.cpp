/*
 * Drives the devices page inside a running app whose command-line tools are fakes. A test scripts
 * what the tools print, starts the harness, opens the devices tab, then clicks or types like a
 * user and reads the widgets, the snack and the log of tool calls. Answers scripted before start()
 * shape the first scan; later ones take effect at the next check. Results arrive asynchronously,
 * so waitUntil comes before the checks that depend on them, and timers move only when the test
 * advances the scheduler. Rows can be made anew after a change, which is why they are looked up
 * again by phone id.
 */
#include "features/common/domain/companion_app.h"
#include "features/devices/application/devices.h"
#include "features/devices/application/devices_providers.h"
#include "features/devices/presentation/device_row.h"
#include "features/devices/presentation/devices_page.h"
#include "features/devices/presentation/this_mac_card.h"
#include "features/places/presentation/places_page.h"
#include "features/toolchain/application/toolchain_providers.h"
#include "features/toolchain/data/host_platform.h"
#include "shell/frame/desktop_shell.h"
#include "shell/frame/picker_field.h"
#include "shell/overlay/snack_host.h"
#include "testing/app/app_harness.h"
#include "testing/run_task.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/status_pill.h"
#include "ui/widgets/style_util.h"

#include <QApplication>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace vepra {
namespace {

using testing_support::AppHarness;
using testing_support::waitUntil;

// Puts the language code unescaped between two pieces of JSON, so "fa" gives {"language":"fa"}.
// The options have to be ready before the harness is constructed from them.
AppHarness::Options inLanguage(const char* code) {
    AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":")") + code + QByteArray(R"("})");
    return o;
}

// Needs a started harness: the current page is cast and dereferenced right after the tab click has
// settled. The caller gets a reference to the shell's own page and must not keep it beyond the
// harness.
DevicesPage& openDevices(AppHarness& h) {
    h.clickTab(DesktopTab::devices);
    h.settle();
    return *qobject_cast<DevicesPage*>(h.shell().currentPage());
}

// The list is null until a scan has delivered a value, and that counts as false. With count 0 this
// tells "scanned and found nothing" apart from "not scanned yet", which an empty page cannot do.
bool devicesListed(AppHarness& h, int count) {
    const DeviceList* list = h.container().read(devicesProvider).state().valueOrNull();
    return list && list->size() == count;
}

// Four iPhones in four states and two Android phones.
void connectPhones(AppHarness& h) {
    testing_support::FakeTools& tools = h.tools();
    // The ids double as names for what each phone is meant to show, and the later calls use the
    // same ids to script the phones' answers. One phone is connected over the network, to cover
    // more than cables.
    tools.setUsbmuxList(R"([
        {"UniqueDeviceID": "ios-ready", "DeviceName": "Ana's iPhone", "ProductVersion": "17.4", "ConnectionType": "USB"},
        {"UniqueDeviceID": "ios-trust", "DeviceName": "Work iPhone", "ProductVersion": "16.7", "ConnectionType": "USB"},
        {"UniqueDeviceID": "ios-devmode", "DeviceName": "Test iPhone", "ProductVersion": "17.0", "ConnectionType": "Network"},
        {"UniqueDeviceID": "ios-second", "DeviceName": "Spare iPhone", "ProductVersion": "17.5", "ConnectionType": "USB"}
    ])");
    // The tool's printed answer decides the state: "true" leads to Ready and "false" to Developer
    // Mode is off.
    tools.setDeveloperMode("ios-ready", "true\n");
    // This phone fails with exit code 1 and a message that it is not paired. The page turns that
    // into "Tap Trust on the device", whereas a failure with another message leaves the state
    // unknown.
    tools.setDeveloperMode("ios-trust", "", "ERROR Device is not paired with this host\n", 1);
    tools.setDeveloperMode("ios-devmode", "false\n");
    tools.setDeveloperMode("ios-second", "true\n");
    // The word after the serial is adb's state: "device" can be used, "unauthorized" still waits
    // for the user's consent on the phone.
    tools.setAdbDevices(
        {"R58N123 device usb:1-1 model:Galaxy_A52 transport_id:3", "HUAWEI1 unauthorized usb:1-3 transport_id:5"});
    // Finding the companion package is what makes this row read "Ready · Vepra app found". The
    // unauthorized phone gets no package list.
    tools.setAdbPackages("R58N123", {companionPackage()});
}

TEST(DevicesPage, EachPhoneShowsItsStateAndNextStep) {
    AppHarness h(inLanguage("en"));
    connectPhones(h);
    ASSERT_TRUE(h.start());
    DevicesPage& page = openDevices(h);
    // Four iPhones and two Android phones come from two different tools, so the wait is for the
    // sum and not for the first rows to appear.
    ASSERT_TRUE(waitUntil([&] { return page.rows().size() == 6; }));
    EXPECT_EQ(page.title(), "Devices");
    EXPECT_FALSE(page.showsNoDevices());
    EXPECT_TRUE(page.devicesProgress()->isHidden());

    // One expected row. When button is empty the enabled field is not looked at.
    struct Case {
        const char* id;
        const char* pill;
        ui::PillTone tone;
        const char* button;  // empty: no button
        bool enabled;
    };
    // Nothing has been clicked yet, but the first ready iPhone is already "In use", with its
    // button disabled. The second ready iPhone offers "Use this device", and the ready Android
    // phone has no button.
    const Case cases[] = {
        {"ios-ready", "Ready", ui::PillTone::success, "In use", false},
        {"ios-trust", "Tap Trust on the device", ui::PillTone::warning, "Try again", true},
        {"ios-devmode", "Developer Mode is off", ui::PillTone::warning, "Check again", true},
        {"ios-second", "Ready", ui::PillTone::success, "Use this device", true},
        {"R58N123", "Ready · Vepra app found", ui::PillTone::success, "", false},
        {"HUAWEI1", "Allow USB debugging on the phone", ui::PillTone::warning, "Check again", true},
    };
    for (const Case& c : cases) {
        DeviceRow* row = page.row(QString::fromLatin1(c.id));
        // A missing row has to end the test here, since the next lines dereference the pointer.
        ASSERT_NE(row, nullptr) << c.id;
        EXPECT_EQ(row->pill()->text(), QString::fromUtf8(c.pill)) << c.id;
        EXPECT_EQ(row->pill()->tone(), c.tone) << c.id;
        EXPECT_FALSE(row->pill()->options().dot) << c.id;
        // Tests the first character, which is the terminator in an empty string. Such a row must
        // have no button object at all, and the continue keeps the checks below from dereferencing
        // null.
        if (*c.button == 0) {
            EXPECT_EQ(row->button(), nullptr) << c.id;
            continue;
        }
        ASSERT_NE(row->button(), nullptr) << c.id;
        EXPECT_EQ(row->button()->text(), QString::fromLatin1(c.button)) << c.id;
        EXPECT_EQ(row->button()->isEnabled(), c.enabled) << c.id;
    }
    EXPECT_TRUE(page.row("ios-ready")->inUse());
    EXPECT_EQ(page.row("ios-ready")->findChild<QLabel*>("deviceSubtitle")->text(), "iOS 17.4 · USB");

    // Using the other ready iPhone moves "In use" there.
    QTest::mouseClick(page.row("ios-second")->button(), Qt::LeftButton);
    // Lets the choice reach the provider and the rows before they are read. The two rows whose use
    // changed are replaced, so a DeviceRow pointer taken before the click must not be used after
    // it.
    h.settle();
    // The provider holds the phone's id, so the choice is checked at its source as well as in the
    // two rows that show it.
    EXPECT_EQ(h.container().read(selectedDeviceProvider).state(), std::optional<QString>("ios-second"));
    EXPECT_TRUE(page.row("ios-second")->inUse());
    EXPECT_FALSE(page.row("ios-second")->button()->isEnabled());
    EXPECT_EQ(page.row("ios-second")->button()->text(), "In use");
    EXPECT_FALSE(page.row("ios-ready")->inUse());
    EXPECT_EQ(page.row("ios-ready")->button()->text(), "Use this device");

    // Keys alone: Tab goes from "Check again" along the rows' buttons, Space uses a phone; only
    // the two rows whose use changed are made again.
    QPointer<DeviceRow> android(page.row("HUAWEI1"));
    // A QPointer becomes null when its widget is destroyed. The comparison further down therefore
    // fails if the row was replaced, even if a new widget happened to get the old one's address.
    QPointer<DeviceRow> trust(page.row("ios-trust"));
    page.checkAgainButton()->setFocus(Qt::TabFocusReason);
    // Focus may arrive only after the window system has answered. The keys below go to
    // QApplication::focusWidget(), which is null as long as nothing has focus.
    ASSERT_TRUE(waitUntil([&] { return page.checkAgainButton()->hasFocus(); }));
    QList<QWidget*> visited;
    // Walks the focus ring once and stops when it is back at the start. The limit of 40 keeps a
    // ring that never returns there from hanging the test.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == page.checkAgainButton()) break;
        visited << QApplication::focusWidget();
    }
    // Positions in the walk, with -1 for a button that was not visited. The second iPhone is left
    // out because it is in use now, and Tab skips its disabled button.
    const QList<qsizetype> order{
        visited.indexOf(page.row("ios-ready")->button()), visited.indexOf(page.row("ios-trust")->button()),
        visited.indexOf(page.row("ios-devmode")->button()), visited.indexOf(page.row("HUAWEI1")->button())};
    // Together with the sort check this proves that the four buttons were visited. If the first
    // position is at least 0, a later -1 breaks the order: 3, -1, 5, 6 is not sorted.
    EXPECT_GE(order[0], 0) << "every row's button is reached";
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "the rows in their order";
    // Walks on from where the first loop ended and stops at the wanted button. If the 40 steps run
    // out, the assertion below fails instead of Space going to some other widget.
    for (int i = 0; i < 40 && QApplication::focusWidget() != page.row("ios-ready")->button(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), page.row("ios-ready")->button());
    QTest::keyClick(page.row("ios-ready")->button(), Qt::Key_Space);
    h.settle();
    EXPECT_EQ(h.container().read(selectedDeviceProvider).state(), std::optional<QString>("ios-ready"));
    EXPECT_TRUE(page.row("ios-ready")->inUse());
    EXPECT_EQ(page.row("ios-second")->button()->text(), "Use this device");
    // The selection moved between the two ready iPhones, so this row and the one waiting for trust
    // must still be the very widgets remembered before the key walk.
    EXPECT_EQ(page.row("HUAWEI1"), android.data()) << "an unchanged row keeps its widget";
    EXPECT_EQ(page.row("ios-trust"), trust.data());
    // A screen reader should announce the same name that the row shows, also on a row that was
    // just made again.
    EXPECT_EQ(page.row("ios-second")->accessibleName(),
              page.row("ios-second")->findChild<QLabel*>("deviceName")->text());

    // Changes the language of the running app. The texts below are read through fresh lookups,
    // without a restart or a new scan requested by the test.
    h.choose(ui::AppLanguage::fa);
    EXPECT_EQ(page.title(), "دستگاه‌ها");
    EXPECT_EQ(page.row("R58N123")->pill()->text(), "آماده · برنامه‌ی وپرا پیدا شد");
    EXPECT_EQ(page.row("ios-trust")->button()->text(), "دوباره امتحان کنید");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// adb lists a phone it may not open over USB with its reason (Debian's adb 29, diagnose_usb.cpp);
// the row shows the state and adb's words, and Check again asks once the rules are fixed.
TEST(DevicesPage, APhoneAdbMayNotOpenShowsAdbsReason) {
    AppHarness h(inLanguage("en"));
    // The state is two words here, followed by a reason in parentheses and a link in square
    // brackets, so splitting the line at spaces and taking the second word would lose its meaning.
    h.tools().setAdbDevices(
        {"R58N999 no permissions (user in plugdev group; are your udev rules wrong?); see "
         "[http://developer.android.com/tools/device.html] usb:1-2 transport_id:7"});
    ASSERT_TRUE(h.start());
    DevicesPage& page = openDevices(h);
    ASSERT_TRUE(waitUntil([&] { return page.row("R58N999") != nullptr; }));
    DeviceRow* row = page.row("R58N999");
    EXPECT_EQ(row->pill()->text(), "No permission to use the phone over USB");
    EXPECT_EQ(row->pill()->tone(), ui::PillTone::warning);
    // The hint carries adb's words with "adb: " in front. The outer parentheses and the square
    // brackets are gone, and the usb and transport_id fields do not appear.
    ASSERT_NE(row->hintLabel(), nullptr);
    EXPECT_EQ(
        row->hintLabel()->text(),
        "adb: user in plugdev group; are your udev rules wrong?; see http://developer.android.com/tools/device.html");
    ASSERT_NE(row->button(), nullptr);
    EXPECT_EQ(row->button()->text(), "Check again");
    // Ties the accessor to the object name, so that looking the label up by either way gives the
    // same widget.
    EXPECT_EQ(page.row("R58N999")->findChild<QLabel*>("deviceHint"), row->hintLabel());
    h.choose(ui::AppLanguage::fa);
    // Looked up again after the language change; the row pointer from above may be out of date by
    // now.
    EXPECT_EQ(page.row("R58N999")->pill()->text(),
              "اجازه‌ی استفاده از گوشی از راه USB نیست");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// The index of the first call to `tool` whose arguments start with `args`, or -1.
int indexOf(const QList<testing_support::FakeTools::Call>& calls, const QString& tool, const QStringList& args) {
    // Compares just the leading arguments, so {"usbmux", "list"} also matches a call with further
    // options behind it. mid() returns what is there when a call has fewer arguments, and the
    // shorter list then compares unequal. Empty args match the tool's first call.
    for (qsizetype i = 0; i < calls.size(); ++i) {
        if (calls[i].tool == tool && calls[i].args.mid(0, args.size()) == args) return static_cast<int>(i);
    }
    return -1;
}

TEST(DevicesPage, CheckingAgainAsksTheToolsBeforeThePhones) {
    AppHarness h(inLanguage("en"));
    connectPhones(h);
    ASSERT_TRUE(h.start());
    DevicesPage& page = openDevices(h);
    // Waits for the tools card as well as the rows, so that both halves of the first check have
    // shown their result before a button asks for another.
    ASSERT_TRUE(waitUntil([&] { return page.rows().size() == 6 && !page.toolsCard()->isHidden(); }));
    // The button is a function and not a pointer because a check can replace rows. It is called at
    // the moment of the click and so finds the widget that exists then.
    struct Case {
        const char* what;
        std::function<QPushButton*()> button;
    };
    const Case cases[] = {
        {"Check again", [&] { return page.checkAgainButton(); }},
        {"Try again", [&] { return page.row("ios-trust")->button(); }},
        {"next step of an Android phone", [&] { return page.row("HUAWEI1")->button(); }},
    };
    for (const Case& c : cases) {
        // Settling comes before clearing the log. The other way round, late calls of the previous
        // check could land in the emptied log and be taken for the result of this click.
        h.settle();
        h.tools().clearCalls();
        QTest::mouseClick(c.button(), Qt::LeftButton);
        // The tools are asked, and only after them the phones are listed.
        auto scanAfterTools = [&] {
            // Takes a copy of the log on each poll, so that the positions found below belong to
            // one and the same list.
            const auto calls = h.tools().calls();
            const int toolCheck = indexOf(calls, "pymobiledevice3", {"version"});
            const int adbCheck = indexOf(calls, "adb", {"version"});
            // Both version checks must be present before their positions are compared, since -1
            // would otherwise pass for a place in the log.
            if (toolCheck < 0 || adbCheck < 0) return false;
            // Drops what was logged before the later version check. With adb's check at 0 and the
            // other tool's at 2, the rest starts at 2, so a phone listing at 1 does not count and
            // one at 3 does.
            const auto rest = calls.mid(std::max(toolCheck, adbCheck));
            return indexOf(rest, "pymobiledevice3", {"usbmux", "list"}) >= 0 &&
                   indexOf(rest, "adb", {"devices", "-l"}) >= 0;
        };
        EXPECT_TRUE(waitUntil(scanAfterTools)) << c.what;
        // Lets this round finish before the next case picks its button from the rows.
        h.settle();
    }
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST(DevicesPage, NoPhonesShowsHowToConnectOneAndTheAndroidNote) {
    AppHarness h(inLanguage("en"));
    ASSERT_TRUE(h.start());
    DevicesPage& page = openDevices(h);
    // Waits for the provider and not for the page, because the list of rows would also be empty
    // before the first scan has ended.
    ASSERT_TRUE(waitUntil([&] { return devicesListed(h, 0); }));
    h.settle();
    EXPECT_TRUE(page.showsNoDevices());
    EXPECT_TRUE(page.rows().isEmpty());
    EXPECT_EQ(page.noDevices()->titleLabel()->text(), "No devices connected");
    EXPECT_TRUE(page.androidNote()->isVisible());
    EXPECT_EQ(
        ui::plainText(page.androidNote()),
        "Android phones play through the Vepra app on the phone, over adb. Make Vepra the mock location app on the "
        "phone first (the app shows how).");
    // The two widgets need not share a parent, so both positions are converted to page coordinates
    // before they are compared. The note has to stand below the empty-state message.
    EXPECT_GT(page.androidNote()->mapTo(&page, QPoint()).y(), page.noDevices()->mapTo(&page, QPoint()).y());
}

// Without usbmuxd the tool cannot list any iPhone; the page says so, and what to do, instead of
// an empty list that asks for a tap on Trust.
TEST(DevicesPage, WithoutUsbmuxdThisComputerSaysWhyAndWhatToDo) {
    AppHarness h(inLanguage("en"));
    h.tools().setUsbmuxdMissing();
    ASSERT_TRUE(h.start());
    DevicesPage& page = openDevices(h);
    // The card has four rows while the service runs. The fifth is the service's own row, so the
    // count shows that the failed listing has reached the card.
    ASSERT_TRUE(waitUntil([&] { return page.toolsCard()->isVisible() && page.toolsCard()->rows().size() == 5; }));
    ThisMacCard& card = *page.toolsCard();
    // The extra row goes in at index 2 and pushes the iOS tunnel from 2 to 3. This reference is
    // used just until the language changes; after that the content is read from the card again.
    const ToolRow::Content& service = card.rows()[2]->content();
    EXPECT_EQ(service.name, "usbmuxd");
    EXPECT_EQ(service.status, "Not running");
    EXPECT_EQ(service.tone, ui::PillTone::danger);
    EXPECT_TRUE(service.description.contains("sudo apt install usbmuxd")) << service.description.toStdString();
    // The detail keeps the tool's own English message, while status and description are the page's
    // wording.
    EXPECT_EQ(service.detail, std::optional<QString>("Failed to connect to usbmuxd socket. Make sure it's running."));
    EXPECT_EQ(card.rows()[3]->content().name, "iOS tunnel");
    EXPECT_TRUE(page.showsNoDevices());
    // The usual advice to connect a cable would be no help here, so the empty state points to the
    // tools card, which names the cause.
    EXPECT_EQ(page.noDevices()->bodyLabel()->text(),
              "No iPhone can be found while the iPhone service of this computer is not running: see This computer "
              "above.");

    h.choose(ui::AppLanguage::fa);
    EXPECT_EQ(page.toolsCard()->rows()[2]->content().status, "اجرا نمی‌شود");
    EXPECT_TRUE(page.noDevices()->bodyLabel()->text().startsWith("تا سرویس آیفونِ این کامپیوتر"));
    // The row's content can be built for a given platform without a card, so the Windows wording
    // is checked on whatever system runs the test.
    const ToolRow::Content windows = ThisMacCard::iphoneServiceRow(HostPlatform::windows, "Failed to connect");
    EXPECT_EQ(windows.name, "Apple Mobile Device Service");
    EXPECT_TRUE(windows.description.contains("Microsoft Store")) << windows.description.toStdString();
    // The row builder takes no language argument. Switching back shows that its text follows the
    // app's current language: "Microsoft Store" is looked for in the Persian text and "Apple
    // Devices" in the English one.
    h.choose(ui::AppLanguage::en);
    EXPECT_TRUE(ThisMacCard::iphoneServiceRow(HostPlatform::windows, "x").description.contains("Apple Devices"));

    // usbmuxd runs again (a phone was plugged in): the row goes, the usual advice is back.
    QFile::remove(h.tools().stateDir() + "/usbmuxd");
    // The fake service is back, but the page learns of it only through a new check, which this
    // click starts.
    QTest::mouseClick(page.checkAgainButton(), Qt::LeftButton);
    // The count falling from five to four is the sign that the service's row was removed. The
    // other advice is read only after that.
    ASSERT_TRUE(waitUntil([&] { return page.toolsCard()->rows().size() == 4; }));
    EXPECT_TRUE(page.noDevices()->bodyLabel()->text().startsWith("Connect an iPhone with a cable"));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// One expected row of the tools card. Name, status and tone are compared whole, but detail is
// matched as a part of the text, since paths differ from run to run.
struct ToolRowCase {
    const char* name;
    const char* status;
    ui::PillTone tone;
    const char* detail;  // null: none
};

// An ASSERT in here leaves this helper and not the test that called it, so that test goes on. The
// what text tells apart the calls in a failure message.
void expectRows(ThisMacCard& card, const std::vector<ToolRowCase>& expected, const char* what) {
    // The fixed count also guards the index in the loop: expected must not have more than four
    // entries.
    ASSERT_EQ(card.rows().size(), 4) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ToolRow::Content& row = card.rows()[static_cast<int>(i)]->content();
        EXPECT_EQ(row.name, QString::fromUtf8(expected[i].name)) << what;
        EXPECT_EQ(row.status, QString::fromUtf8(expected[i].status)) << what << " " << expected[i].name;
        EXPECT_EQ(row.tone, expected[i].tone) << what << " " << expected[i].name;
        // A null detail is a claim of its own: the row must have no detail at all, not an empty
        // one.
        if (expected[i].detail) {
            ASSERT_TRUE(row.detail.has_value()) << what << " " << expected[i].name;
            EXPECT_TRUE(row.detail->contains(QString::fromUtf8(expected[i].detail)))
                << what << " " << row.detail->toStdString();
        } else {
            EXPECT_FALSE(row.detail.has_value()) << what << " " << expected[i].name;
        }
    }
}

TEST(DevicesPage, AFailedInstallShowsPipsErrorLinesAndLeavesInstallEnabled) {
    AppHarness h(inLanguage("en"));
    // Python present and pymobiledevice3 absent is the combination in which the card offers
    // Install. Without Python there is no install button.
    h.tools().install("python3");
    h.tools().remove("pymobiledevice3");
    // What pip prints when the package index cannot be reached.
    h.tools().respond("python3", "pip-install", "",
                      "WARNING: Retrying (Retry(total=4, connect=None, read=None, redirect=None, status=None)) after "
                      "connection broken by 'NewConnectionError(\"Failed to establish a new connection: [Errno -3] "
                      "Temporary failure in name resolution\")': /simple/pymobiledevice3/\n"
                      "ERROR: Could not find a version that satisfies the requirement pymobiledevice3==11.45.0 (from "
                      "versions: none)\n"
                      "ERROR: No matching distribution found for pymobiledevice3==11.45.0\n",
                      1);
    // The pip answer is scripted already but plays no part yet; it is used when the install button
    // is clicked.
    ASSERT_TRUE(h.start());
    DevicesPage& page = openDevices(h);
    // The card can be visible before it knows its tools, so the wait also asks for the button that
    // the first check brings.
    ASSERT_TRUE(waitUntil([&] { return page.toolsCard()->isVisible() && page.toolsCard()->installButton(); }));
    ThisMacCard& card = *page.toolsCard();
    // A named string keeps the path's characters alive for the c_str() pointer in the table; the
    // pointer from a temporary would dangle once its own full expression ended.
    const std::string ownFolder = (h.supportPath() + "/pymobiledevice3").toStdString();
    expectRows(card,
               {{"Python 3", "Found", ui::PillTone::success, " · 3.12.4"},
                {"pymobiledevice3", "Not installed", ui::PillTone::danger, ownFolder.c_str()},
                {"iOS tunnel", "Not needed", ui::PillTone::neutral, nullptr},
                {"adb", "Found", ui::PillTone::success, "/adb"}},
               "before");
    EXPECT_EQ(card.startButton(), nullptr) << "no tunnel start without pymobiledevice3";
    EXPECT_EQ(card.installButton()->text(), "Install");

    QTest::mouseClick(card.installButton(), Qt::LeftButton);
    // Read straight after the click, with no wait: the busy flag, the changed label and the
    // disabled button have to be there at once, so that a second click cannot start another
    // install.
    EXPECT_TRUE(card.busy());
    EXPECT_EQ(card.installButton()->text(), "Installing…");
    EXPECT_FALSE(card.installButton()->isEnabled());
    // The snack leaves out pip's WARNING line about retrying and keeps the two ERROR lines, joined
    // by a line break.
    ASSERT_TRUE(waitUntil([&] { return !h.snacks().currentText().isEmpty(); }));
    // Pip's own lines, until closed; the row says the install failed.
    EXPECT_EQ(h.snacks().currentText(),
              "ERROR: Could not find a version that satisfies the requirement pymobiledevice3==11.45.0 (from versions: "
              "none)\nERROR: No matching distribution found for pymobiledevice3==11.45.0");
    // A long error needs time to be read or copied, so the snack must stay and offer a close
    // button.
    EXPECT_TRUE(h.snacks().persistent());
    EXPECT_TRUE(h.snacks().closeButton()->isVisible());
    EXPECT_FALSE(card.busy());
    // The button is fetched again and checked for null, because the card updates its rows when the
    // install ends. It has to come back enabled to allow another try.
    ASSERT_NE(card.installButton(), nullptr);
    EXPECT_TRUE(card.installButton()->isEnabled());
    EXPECT_EQ(card.installButton()->text(), "Install");
    EXPECT_EQ(card.rows()[1]->content().status, "Install failed");
    EXPECT_EQ(card.rows()[1]->content().tone, ui::PillTone::danger);
    // Both steps must have gone through python3: making the environment and installing into it.
    // Their presence is checked, not their order.
    EXPECT_EQ(indexOf(h.tools().calls(), "python3", {"-m", "venv"}) >= 0, true);
    EXPECT_EQ(indexOf(h.tools().calls(), "python3", {"-m", "pip", "install"}) >= 0, true);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST(DevicesPage, TheToolRowsSpeakPersianInPersian) {
    AppHarness h(inLanguage("fa"));
    h.tools().install("python3");
    h.tools().remove("pymobiledevice3");
    ASSERT_TRUE(h.start());
    DevicesPage& page = openDevices(h);
    ASSERT_TRUE(waitUntil([&] { return page.toolsCard()->isVisible() && page.toolsCard()->installButton(); }));
    const std::string ownFolder = (h.supportPath() + "/pymobiledevice3").toStdString();
    // Tool names and paths stay as they are in Persian, apart from the tunnel's row, whose name
    // has a Persian word. The order of the rows is the same as in English.
    expectRows(*page.toolsCard(),
               {{"Python 3", "پیدا شد", ui::PillTone::success, " · 3.12.4"},
                {"pymobiledevice3", "نصب نیست", ui::PillTone::danger, ownFolder.c_str()},
                {"تونل iOS", "لازم نیست", ui::PillTone::neutral, nullptr},
                {"adb", "پیدا شد", ui::PillTone::success, "/adb"}},
               "in Persian");
    // A failed install says so in Persian on its row and in the snack, over pip's own line kept
    // as pip wrote it, left to right.
    h.tools().respond("python3", "pip-install", "", "ERROR: No matching distribution found for pymobiledevice3\n", 1);
    // The pip answer is replaced after start, which is early enough because pip runs only from
    // this click on.
    QTest::mouseClick(page.toolsCard()->installButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !h.snacks().currentText().isEmpty(); }));
    // The pip line stands between U+2068, first strong isolate, and U+2069, which closes it. Its
    // first strong letter is the Latin "E", so it runs left to right without disturbing the
    // Persian sentence around it.
    EXPECT_EQ(h.snacks().currentText(),
              QStringLiteral("نصب pymobiledevice3 انجام نشد. پیام pip:\n") + QChar(0x2068) +
                  QStringLiteral("ERROR: No matching distribution found for pymobiledevice3") + QChar(0x2069));
    // Qt decides this by the first strong character outside isolates, which is the Persian letter
    // at the start. If pip's line came first without its isolate, the whole snack would turn left
    // to right.
    EXPECT_TRUE(h.snacks().currentText().isRightToLeft());
    EXPECT_TRUE(h.snacks().persistent());
    EXPECT_EQ(page.toolsCard()->rows()[1]->content().status, "نصب نشد");
    EXPECT_EQ(page.toolsCard()->rows()[1]->content().tone, ui::PillTone::danger);
}

TEST(DevicesPage, ASuccessfulInstallTurnsTheRowFoundInTheAppsOwnFolder) {
    AppHarness h(inLanguage("en"));
    // No pip answer is scripted in this test, so the fake's own behaviour applies, and with it the
    // install succeeds.
    h.tools().install("python3");
    h.tools().remove("pymobiledevice3");
    ASSERT_TRUE(h.start());
    DevicesPage& page = openDevices(h);
    ASSERT_TRUE(waitUntil([&] { return page.toolsCard()->isVisible() && page.toolsCard()->installButton(); }));
    QTest::mouseClick(page.toolsCard()->installButton(), Qt::LeftButton);
    // Unlike a failed install, a successful one shows no snack to wait for, so the end of the busy
    // state is the signal.
    ASSERT_TRUE(waitUntil([&] { return !page.toolsCard()->busy(); }));
    h.settle();
    ThisMacCard& card = *page.toolsCard();
    EXPECT_EQ(card.installButton(), nullptr);
    EXPECT_EQ(card.rows()[1]->content().status, "Found");
    // The detail is the app's own folder, a separator and the pinned version, which shows that
    // this copy was found and not one from elsewhere on the system.
    EXPECT_EQ(*card.rows()[1]->content().detail, h.supportPath() + "/pymobiledevice3 · " + pinnedPymobiledevice3());
    ASSERT_NE(card.startButton(), nullptr) << "the tunnel can start once pymobiledevice3 is there";
    EXPECT_EQ(h.snacks().currentText(), "") << "pip's progress on success is no message";
    // From now on the phones are asked through the app's own interpreter.
    h.tools().clearCalls();
    QTest::mouseClick(page.checkAgainButton(), Qt::LeftButton);
    // Looks for the listing as a module run by python3. A call to a separate pymobiledevice3
    // program would be logged under that tool's name and would not match.
    ASSERT_TRUE(waitUntil([&] {
        return indexOf(h.tools().calls(), "python3", {"-m", "pymobiledevice3", "usbmux"}) >= 0;
    }));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// The probe answers as the starter would: pkexec's refusal, its closed prompt, or no pkexec.
class StarterProbe final : public ToolchainProbe {
public:
    using ToolchainProbe::ToolchainProbe;
    // Plays one of three ends, tested in this order: throws, dismissed, refused. Once throws is
    // set it wins even if dismissed is still true. Being a coroutine, it hands the exception to
    // whoever awaits the task, not to the plain call.
    QCoro::Task<ProcessResult> startTunnel() override {
        ++starts;
        if (throws)
            throw ProcessStartException(QStringLiteral("/usr/bin/pkexec"), {},
                                        QStringLiteral("No such file or directory"), 2);
        // pkexec reports a closed prompt with exit code 126 and a refusal with 127. The page has a
        // different sentence for each.
        if (dismissed)
            co_return ProcessResult{126, QString(),
                                    QStringLiteral("Error executing command as another user: Request dismissed\n")};
        co_return ProcessResult{
            127, QString(),
            QStringLiteral(
                "  Error executing command as another user: Not authorized\n\nThis incident has been reported.\n")};
    }
    // Counts attempts before their outcome is chosen, so a start that throws is counted too. The
    // two flags are flipped by the test between clicks, which lets one probe play the three ends.
    int starts = 0;
    bool dismissed = false;
    bool throws = false;
};

TEST(DevicesPage, AFailedTunnelStartSaysWhatToDoAndEveryEndClearsTheBusyFlag) {
    if (currentHostPlatform() != HostPlatform::linuxOs) GTEST_SKIP() << "pkexec is the Linux starter";
    StarterProbe* probe = nullptr;
    AppHarness::Options options = inLanguage("en");
    // The override is installed through the options so that it is in place before the app reads
    // the provider for the first time.
    options.configure = [&probe](ProviderContainer& c) {
        // The container owns the probe through the returned unique_ptr, and the test keeps a plain
        // pointer to steer it. That pointer is null until the provider is first read and is valid
        // no longer than the harness.
        c.override(toolchainProbeProvider, [&probe](ProviderContainer& made) {
            ToolchainProbeSettings settings;
            settings.tunnelPort = 1;  // nothing answers there
            auto p = std::make_unique<StarterProbe>(made.read(processRunnerProvider), settings);
            probe = p.get();
            return p;
        });
    };
    AppHarness h(options);
    ASSERT_TRUE(h.start());
    DevicesPage& page = openDevices(h);
    // The start button depends on pymobiledevice3 being found and the tunnel not answering, so its
    // appearance also means that the provider has made the probe.
    ASSERT_TRUE(waitUntil([&] { return page.toolsCard()->isVisible() && page.toolsCard()->startButton(); }));
    ThisMacCard& card = *page.toolsCard();
    EXPECT_EQ(card.rows()[0]->content().status, "Not found") << "no python3 among the fake tools";
    EXPECT_EQ(card.installButton(), nullptr) << "no install without Python";

    QTest::mouseClick(card.startButton(), Qt::LeftButton);
    // The card is busy at once, which together with the disabled button keeps a second password
    // prompt from opening.
    EXPECT_TRUE(card.busy());
    EXPECT_FALSE(card.startButton()->isEnabled());
    // While the system's prompt waits, the button says the start runs, in full.
    h.settle();
    EXPECT_TRUE(card.startButton()->isVisible());
    EXPECT_EQ(card.startButton()->text(), "Starting…");
    // "Starting…" is longer than "Start". The button has to grow with it, or the end of the word
    // would be cut off.
    EXPECT_GE(card.startButton()->width(), card.startButton()->sizeHint().width());
    // The start settles for two seconds before the tools are checked again.
    ASSERT_TRUE(waitUntil([&] { return h.scheduler().pending() > 0; }));
    // The clock is moved only once a timer is waiting. Advancing earlier would pass the two
    // seconds before anyone counted them, and the card would stay busy.
    h.scheduler().advance(std::chrono::seconds(2));
    ASSERT_TRUE(waitUntil([&] { return !card.busy(); }));
    // The tool's text is tidied on its way: the leading spaces and the blank line are gone, and
    // its two remaining lines follow the page's own opening words.
    EXPECT_EQ(h.snacks().currentText(),
              "Administrator rights were not given: Error executing command as another user: Not authorized\nThis "
              "incident has been reported.");
    // The failed start must leave the button usable again, under its first label, because the rest
    // of the test clicks it twice more.
    ASSERT_NE(card.startButton(), nullptr);
    EXPECT_TRUE(card.startButton()->isEnabled());
    EXPECT_EQ(card.startButton()->text(), "Start");
    EXPECT_EQ(probe->starts, 1);

    // The prompt closed: the sentence says to start again.
    h.snacks().dismiss();
    // The earlier snack was dismissed first, so the text read below can come only from this
    // attempt.
    probe->dismissed = true;
    QTest::mouseClick(card.startButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return h.scheduler().pending() > 0; }));
    h.scheduler().advance(std::chrono::seconds(2));
    ASSERT_TRUE(waitUntil([&] { return !card.busy(); }));
    EXPECT_EQ(h.snacks().currentText(),
              "The password prompt was closed, so the tunnel service did not start. Start it again and enter your "
              "password.");

    // No pkexec at all: the sentence says how to get it, or what to type instead.
    h.snacks().dismiss();
    // Takes effect although dismissed is still true, because the probe tests throws first.
    probe->throws = true;
    QTest::mouseClick(card.startButton(), Qt::LeftButton);
    // No clock is moved this time: a starter that could not be run leaves nothing to settle, so
    // the busy state has to end without the two seconds.
    ASSERT_TRUE(waitUntil([&] { return !card.busy(); }));
    ASSERT_TRUE(waitUntil([&] { return !h.snacks().currentText().isEmpty(); }));
    // The beginning and the end are checked separately because the path of the tool between them
    // differs from run to run.
    EXPECT_TRUE(h.snacks().currentText().startsWith(
        "pkexec, which asks for the administrator password, is not installed. Install it (sudo apt install pkexec) or "
        "run in a terminal: sudo "))
        << h.snacks().currentText().toStdString();
    EXPECT_TRUE(h.snacks().currentText().endsWith(" remote tunneld")) << h.snacks().currentText().toStdString();
    EXPECT_TRUE(card.startButton()->isEnabled());
    // One for each click, the start that threw included, so no click was swallowed and none
    // started twice.
    EXPECT_EQ(probe->starts, 3);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// What the page and its sources showed, for a wait that failed.
std::string seen(AppHarness& h, DevicesPage& page) {
    // Collects the page's rows, both providers, the scheduler and the tool log. The tests stream
    // it into an assertion, and it is evaluated only when that assertion fails.
    QStringList out;
    out << QStringLiteral("rows %1").arg(page.rows().size());
    const auto& tools = h.container().read(toolchainProvider).state();
    const ToolchainStatus* st = tools.valueOrNull();
    // Without a status the provider's error text is printed instead, which tells a failed check
    // from one that has not finished. A missing tool path appears as "-".
    out << (st ? QStringLiteral("tools: pmd3 %1 tunnel %2 [%3]")
                     .arg(st->pymobiledevice3.path.value_or("-"))
                     .arg(st->tunnelRunning)
                     .arg(st->tunnelDevices.join(','))
               : QStringLiteral("tools: none ") + tools.errorText());
    const auto& devs = h.container().read(devicesProvider).state();
    out << (devs.valueOrNull() ? QStringLiteral("devices %1").arg(devs.valueOrNull()->size())
                               : QStringLiteral("devices none ") + devs.errorText());
    // A busy card with a timer pending waits for the test to move the clock; a busy card with none
    // waits for a tool or a socket.
    out << QStringLiteral("pending %1 busy %2").arg(h.scheduler().pending()).arg(page.toolsCard()->busy());
    for (const auto& c : h.tools().calls()) out << c.tool + " " + c.args.join(' ');
    return out.join('\n').toStdString();
}

// Two iPhones from iOS 17: 17.4 makes its own tunnel, 17.2 needs the service; one before 17.
void connectIphonesOfEachTunnel(AppHarness& h) {
    // The versions stand on both sides of the two borders: 16.7 is below 17, 17.2 lies between 17
    // and 17.4, and 17.4 is the first with its own tunnel.
    h.tools().setUsbmuxList(R"([
        {"UniqueDeviceID": "ios-own", "DeviceName": "New iPhone", "ProductVersion": "17.4", "ConnectionType": "USB"},
        {"UniqueDeviceID": "ios-served", "DeviceName": "Old iPhone", "ProductVersion": "17.2", "ConnectionType": "USB"},
        {"UniqueDeviceID": "ios-plain", "DeviceName": "Older iPhone", "ProductVersion": "16.7", "ConnectionType": "USB"}
    ])");
    // Developer Mode is on for the three of them, so the tunnel is the one thing that can keep a
    // row from being ready.
    for (const char* udid : {"ios-own", "ios-served", "ios-plain"}) h.tools().setDeveloperMode(udid, "true\n");
}

TEST(DevicesPage, EachIphoneSaysWhichTunnelItNeedsAndStartingTheServiceReachesIt) {
    if (currentHostPlatform() != HostPlatform::linuxOs) GTEST_SKIP() << "pkexec is the Linux starter";
    AppHarness h(inLanguage("en"));
    connectIphonesOfEachTunnel(h);
    h.tools().install("pkexec");
    // The fake service will report just this phone. The others must get their texts from their iOS
    // version and not from the service's answer.
    h.tools().setTunnelServes({"ios-served"});
    ASSERT_TRUE(h.start());
    DevicesPage& page = openDevices(h);
    ASSERT_TRUE(waitUntil([&] { return page.rows().size() == 3 && page.toolsCard()->startButton(); })) << seen(h, page);
    ThisMacCard& card = *page.toolsCard();
    // Looks the row up on each call, since rows are replaced as the tunnel state changes. A
    // missing label becomes "(none)", which cannot be confused with an empty text.
    auto tunnelText = [&](const char* id) {
        QLabel* label = page.row(QString::fromLatin1(id))->tunnelLabel();
        return label ? ui::plainText(label) : QStringLiteral("(none)");
    };
    EXPECT_EQ(tunnelText("ios-own"),
              "iOS 17.4 or later: connects through its own tunnel, no administrator rights needed");
    EXPECT_EQ(tunnelText("ios-served"),
              "Needs the iOS tunnel, which does not reach this phone yet: start it under This computer");
    EXPECT_EQ(tunnelText("ios-plain"), "(none)");
    // Index 2 is the tunnel here, because usbmuxd runs and adds no row of its own before it.
    EXPECT_EQ(card.rows()[2]->content().status, "Waiting") << "a listed phone needs the service";
    EXPECT_EQ(card.rows()[2]->content().tone, ui::PillTone::warning);
    // Its pill does not say ready while nothing reaches it.
    EXPECT_EQ(page.row("ios-served")->pill()->text(), "Waiting for the iOS tunnel");
    EXPECT_EQ(page.row("ios-served")->pill()->tone(), ui::PillTone::warning);
    EXPECT_EQ(page.row("ios-own")->pill()->text(), "Ready");
    EXPECT_EQ(page.row("ios-own")->pill()->tone(), ui::PillTone::success);

    QTest::mouseClick(card.startButton(), Qt::LeftButton);
    // The service started through pkexec by the tool's absolute path, then answers GET / with
    // this phone: the start settles in steps of two seconds until it does.
    // The fake service is given the real time it takes to listen before the settle passes.
    ASSERT_TRUE(waitUntil([&] {
        // A new socket for each try, so a refused attempt leaves nothing behind. The 200 ms bound
        // keeps one poll short.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, h.tunnelPort());
        return probe.waitForConnected(200);
    }));
    // The condition moves the clock itself, by one step of two seconds whenever a timer waits. The
    // number of steps is left open, as it depends on how soon the service answers.
    ASSERT_TRUE(waitUntil([&] {
        if (h.scheduler().pending() > 0) h.scheduler().advance(std::chrono::seconds(2));
        return !card.busy();
    }));
    h.settle();
    // Exactly one elevated call may be logged, since each one would ask the user for a password.
    // pkexec gives its program a minimal environment, so the tool is named by its full path and
    // not left to the user's PATH.
    const QList<QStringList> elevated = h.tools().calls("pkexec");
    ASSERT_EQ(elevated.size(), 1);
    EXPECT_EQ(elevated[0], QStringList({h.tools().toolPath("pymobiledevice3"), "remote", "tunneld", "-d"}));
    EXPECT_EQ(h.snacks().currentText(), "");
    EXPECT_EQ(card.rows()[2]->content().status, "Running");
    EXPECT_EQ(card.startButton(), nullptr);
    // The card and the rows are updated separately, so the row's own tunnel state is waited for
    // before its texts are read.
    ASSERT_TRUE(waitUntil([&] { return page.row("ios-served")->tunnel() == DeviceRow::Tunnel::served; }));
    EXPECT_EQ(tunnelText("ios-served"), "Reached through the iOS tunnel");
    EXPECT_EQ(page.row("ios-served")->pill()->text(), "Ready");
    EXPECT_EQ(page.row("ios-served")->pill()->tone(), ui::PillTone::success);

    h.choose(ui::AppLanguage::fa);
    EXPECT_EQ(
        tunnelText("ios-own"),
        "iOS 17.4 یا بالاتر: از راه تونل خودش وصل می‌شود و اجازه‌ی مدیر سیستم لازم ندارد");
    EXPECT_EQ(tunnelText("ios-served"), "از راه تونل iOS در دسترس است");
    EXPECT_EQ(card.rows()[2]->content().status, "در حال اجرا");
    EXPECT_EQ(page.row("ios-served")->pill()->text(), "آماده");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// Uses the app's real probe, with no pkexec among the fake tools, so the starter fails to launch
// by itself and not through a scripted exception.
TEST(DevicesPage, WithoutPkexecTheStartSaysWhatToTypeInEitherLanguage) {
    if (currentHostPlatform() != HostPlatform::linuxOs) GTEST_SKIP() << "pkexec is the Linux starter";
    AppHarness h(inLanguage("fa"));
    connectIphonesOfEachTunnel(h);
    ASSERT_TRUE(h.start());
    DevicesPage& page = openDevices(h);
    ASSERT_TRUE(waitUntil([&] { return page.rows().size() == 3 && page.toolsCard()->startButton(); })) << seen(h, page);
    EXPECT_EQ(
        ui::plainText(page.row("ios-served")->tunnelLabel()),
        "به تونل iOS نیاز دارد که هنوز به این گوشی نمی‌رسد: آن را در «این کامپیوتر» راه بیندازید");
    EXPECT_EQ(page.row("ios-served")->pill()->text(), "در انتظار تونل iOS");
    QTest::mouseClick(page.toolsCard()->startButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !h.snacks().currentText().isEmpty(); }));
    const QString text = h.snacks().currentText();
    // The Persian message is checked in parts: the missing program, that it is not installed, and
    // the command with the full path of the tool, which the user can type in a terminal.
    EXPECT_TRUE(text.startsWith("pkexec")) << text.toStdString();
    EXPECT_TRUE(text.contains("نصب نیست")) << text.toStdString();
    EXPECT_TRUE(text.contains(h.tools().toolPath("pymobiledevice3") + " remote tunneld")) << text.toStdString();
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST(ThisMacCard, SnackTextKeepsFourLines) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Four lines pass unchanged. With five, the last is dropped and "…" is attached to the fourth,
    // so the result still has four lines. An empty text stays empty and gets no mark.
    const Case cases[] = {{"one", "one"}, {"a\nb\nc\nd", "a\nb\nc\nd"}, {"a\nb\nc\nd\ne", "a\nb\nc\nd…"}, {"", ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(ThisMacCard::snackText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

}  // namespace
}  // namespace vepra

namespace vepra {
namespace {

// The columns of a label that its text inks, in the row's coordinates: [first, last].
std::pair<int, int> inkedColumns(QLabel* label, QWidget* row) {
    // Draws the label by itself into an image, so neighbouring widgets cannot add ink. The image
    // is measured in device pixels.
    const QImage image = label->grab().toImage();
    // The corner pixel stands for the background, which requires that no text reaches the label's
    // top left corner.
    const QRgb background = image.pixel(0, 0);
    // The start values are outside the image on opposite sides. A label with no ink keeps them, so
    // its first column comes out greater than its last.
    int first = image.width();
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) == background) continue;
            first = std::min(first, x);
            last = std::max(last, x);
            // One inked pixel is enough to count the column, so the rest of it is not scanned.
            break;
        }
    }
    // Turns device pixels back into the row's logical units. At a ratio of 2, ink starting at
    // image column 40 in a label placed at 100 gives 100 + 40 / 2 = 120.
    const int dpr = static_cast<int>(label->devicePixelRatioF());
    const int left = label->mapTo(row, QPoint(0, 0)).x();
    return {left + first / dpr, left + last / dpr};
}

// A phone waiting for the user to allow USB debugging, on a Persian screen: its row's lines are
// Persian but for the tools' and the phone's own names, and adb's step stands in the row's text
// column at its right edge like the name above it, not floating at the far end of the row.
TEST(DevicesPage, APhoneWaitingForAdbsConfirmationSpeaksPersianInItsOwnLine) {
    AppHarness h(inLanguage("fa"));
    // The line has no model field, so there is no name from the phone and the row falls back to
    // the general "Android phone" in the app's language.
    h.tools().setAdbDevices({"HUAWEI1 unauthorized usb:1-3 transport_id:5"});
    ASSERT_TRUE(h.start());
    DevicesPage& page = openDevices(h);
    ASSERT_TRUE(waitUntil([&] { return page.row("HUAWEI1") != nullptr; }));
    h.settle();
    DeviceRow* row = page.row("HUAWEI1");
    QLabel* name = row->findChild<QLabel*>("deviceName");
    QLabel* hint = row->hintLabel();
    QLabel* advice = row->adviceLabel();
    ASSERT_TRUE(name && hint && advice);
    EXPECT_EQ(ui::plainText(name), "گوشی اندروید");
    EXPECT_EQ(ui::plainText(hint), "adb: پنجره‌ی تأیید را روی گوشی بررسی کنید.");
    EXPECT_EQ(row->accessibleName(), "گوشی اندروید");

    // Latin words only where they are names: the tool, the cable, the phone's own button; the
    // subtitle is the platform and version, read left to right in both languages.
    static const QRegularExpression latin(QStringLiteral("[A-Za-z][A-Za-z0-9]*"));
    // The comparison is by whole word and case-sensitive. An English phrase left in a text would
    // be reported word by word, together with the text it stands in.
    const QStringList names{"adb", "USB", "Always", "allow"};
    QStringList shown;
    // Searches the row's labels at any depth and skips the hidden ones, whose texts the user does
    // not see.
    for (QLabel* label : row->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->objectName() == QLatin1String("deviceSubtitle")) continue;
        shown << ui::plainText(label);
    }
    // The pill and the button are added by hand, so that their texts are checked whatever widgets
    // they are built from.
    shown << row->pill()->text() << row->button()->text();
    for (const QString& text : shown) {
        for (auto it = latin.globalMatch(text); it.hasNext();) {
            const QString word = it.next().captured();
            EXPECT_TRUE(names.contains(word)) << word.toStdString() << " in " << text.toStdString();
        }
    }

    // Where the user sees it: under the name, above the advice, inside the row, its text ending
    // at the right edge of the text column as the name's and the advice's do.
    const QRect nameAt(name->mapTo(row, QPoint(0, 0)), name->size());
    // The labels' own positions are relative to their parents. Mapping them to the row makes the
    // three rectangles comparable.
    const QRect hintAt(hint->mapTo(row, QPoint(0, 0)), hint->size());
    const QRect adviceAt(advice->mapTo(row, QPoint(0, 0)), advice->size());
    EXPECT_TRUE(row->rect().contains(hintAt)) << hintAt.x() << "," << hintAt.y();
    // QRect::bottom() is the last row inside the rectangle: a label at top 10 with height 20 has
    // its bottom at 29. A label directly below it starts at 30 and passes.
    EXPECT_GE(hintAt.top(), nameAt.bottom());
    EXPECT_LE(hintAt.bottom(), adviceAt.top());
    // A label can be wider than its text, so equal boxes would not show where the words stand. The
    // inked columns do.
    const auto nameInk = inkedColumns(name, row);
    const auto hintInk = inkedColumns(hint, row);
    const auto adviceInk = inkedColumns(advice, row);
    // The letters at the line ends differ in shape and side bearing, so the right edges may differ
    // by up to three pixels.
    EXPECT_NEAR(hintInk.second, nameInk.second, 3) << "the hint ends where the name does";
    EXPECT_NEAR(hintInk.second, adviceInk.second, 3);
    // Its text does not reach over to the pill's side of the row.
    EXPECT_GT(hintInk.first, row->pill()->mapTo(row, QPoint(row->pill()->width(), 0)).x());

    // The same name where a phone is picked.
    h.clickTab(DesktopTab::places);
    h.settle();
    // The tab click changed the shell's current page, so it is fetched again and cast to the other
    // page type.
    auto* places = qobject_cast<PlacesPage*>(h.shell().currentPage());
    ASSERT_NE(places, nullptr);
    ASSERT_TRUE(waitUntil([&] { return places->devicePicker()->items().size() == 1; }));
    // The picker adds the connection to the same fallback name, so the phone can be recognised on
    // both pages.
    EXPECT_EQ(places->devicePicker()->items()[0].label, "گوشی اندروید · adb");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// A phone the last check could not read says so while nothing checks it, and "Checking…" only
// while a check runs; both on the row's visible pill, in both languages.
TEST(DevicesPage, APhoneIsCheckingOnlyWhileACheckRuns) {
    for (const char* language : {"en", "fa"}) {
        SCOPED_TRACE(language);
        // Compares the text through QByteArray; == between two char pointers would compare
        // addresses.
        const bool fa = QByteArray(language) == "fa";
        AppHarness h(inLanguage(language));
        h.tools().setUsbmuxList(
            R"([{"UniqueDeviceID": "ios-lost", "DeviceName": "Ana's iPhone", "ProductVersion": "17.5", "ConnectionType": "USB"}])");
        // The phone dropped off while it was asked.
        h.tools().setDeveloperMode("ios-lost", "", "ERROR Connection aborted\n", 1);
        ASSERT_TRUE(h.start());
        DevicesPage& page = openDevices(h);
        Devices& devices = h.container().read(devicesProvider);
        // The row can appear while the scan still runs, and its pill would then read "Checking…".
        // Waiting for the scan to end makes the resting text the one that is read.
        ASSERT_TRUE(waitUntil([&] { return page.rows().size() == 1 && !devices.scanning(); }));
        h.settle();
        DeviceRow* row = page.row("ios-lost");
        // An aborted connection says nothing about trust or Developer Mode, so the state stays
        // unknown and is not taken for one that the user has to fix.
        ASSERT_EQ(row->device().state, DeviceState::unknown);
        EXPECT_TRUE(row->pill()->isVisible());
        EXPECT_EQ(row->pill()->text(), fa ? "بررسی نشد" : "Could not check");
        EXPECT_EQ(row->pill()->tone(), ui::PillTone::warning);
        ASSERT_NE(row->button(), nullptr);
        EXPECT_EQ(row->button()->text(), fa ? "تازه‌سازی" : "Refresh");

        // The next check hangs on the phone: meanwhile the row says it is being checked.
        h.tools().clearCalls();
        // Set after the first scan has finished, so that just the next question to this phone gets
        // no answer and the scan stays open while the row is read.
        h.tools().hang("pymobiledevice3", "amfi-ios-lost");
        QTest::mouseClick(row->button(), Qt::LeftButton);
        // Both conditions are needed: the scan must be running, and a call in the freshly cleared
        // log shows that it has got as far as the tool.
        ASSERT_TRUE(waitUntil([&] { return devices.scanning() && !h.tools().calls("pymobiledevice3").isEmpty(); }));
        h.settle();
        // The pill's text changed with the scan, so the row may be a new widget and the old
        // pointer must not be used.
        row = page.row("ios-lost");
        EXPECT_TRUE(row->pill()->isVisible());
        EXPECT_EQ(row->pill()->text(), fa ? "در حال بررسی…" : "Checking…");
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    }
}

// Every row's button shows its whole text in its 150 px slot, in both languages.
TEST(DevicesPage, EveryRowButtonShowsItsWholeText) {
    for (const char* language : {"en", "fa"}) {
        SCOPED_TRACE(language);
        AppHarness h(inLanguage(language));
        connectPhones(h);
        ASSERT_TRUE(h.start());
        DevicesPage& page = openDevices(h);
        ASSERT_TRUE(waitUntil([&] { return page.rows().size() == 6; }));
        h.settle();
        // The Android phone that is ready has no button and is skipped.
        for (DeviceRow* row : page.rows()) {
            QPushButton* button = row->button();
            if (!button) continue;
            // The size hint is the width the text and its padding ask for. A smaller actual width
            // would cut the label, which could happen in one language and not in the other.
            EXPECT_LE(button->sizeHint().width(), button->width())
                << button->text().toStdString() << ": " << button->sizeHint().width() << " wanted, " << button->width()
                << " shown";
        }
    }
}

}  // namespace
}  // namespace vepra
