// The devices page on a computer that has none of the tools yet, and phones in every state that
// has a next step: what a new user reads on the page itself, in both languages.
#include "features/common/domain/companion_app.h"
#include "features/devices/application/devices_providers.h"
#include "features/devices/presentation/device_row.h"
#include "features/devices/presentation/devices_page.h"
#include "features/devices/presentation/this_mac_card.h"
#include "features/toolchain/application/toolchain_providers.h"
#include "features/toolchain/data/host_platform.h"
#include "shell/frame/desktop_shell.h"
#include "testing/app/app_harness.h"
#include "testing/run_task.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/status_pill.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::AppHarness;
using testing_support::waitUntil;

AppHarness::Options startingIn(const char* code) {
    AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":")") + code + QByteArray(R"("})");
    return o;
}

DevicesPage& devicesPageOf(AppHarness& h) {
    h.clickTab(DesktopTab::devices);
    h.settle();
    return *qobject_cast<DevicesPage*>(h.shell().currentPage());
}

// A label the user can read: shown, with a size, inside the window.
bool readable(const QWidget* w, const QWidget& window) {
    if (!w || !w->isVisibleTo(&window) || w->width() <= 0 || w->height() <= 0) return false;
    const QRect inWindow(w->mapTo(&window, QPoint(0, 0)), w->size());
    return window.rect().intersects(inWindow);
}

// With VEPRA_DEVICES_SHOTS set, the page as the user sees it is kept there as a picture.
void keepPicture(AppHarness& h, const QString& name) {
    const QString folder = qEnvironmentVariable("VEPRA_DEVICES_SHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    h.settle();
    h.window().grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void scrollToEnd(DevicesPage& page) {
    if (auto* scroll = page.findChild<QScrollArea*>())
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
}

// No Python, so no pymobiledevice3, and no adb: each row says on the page itself what to do and
// where, without a click; Check again on the Python row finds a Python installed meanwhile.
TEST(DevicesFirstRun, WithoutPythonOrAdbEachRowSaysWhatToDoAndWhere) {
    for (const char* language : {"en", "fa"}) {
        AppHarness h(startingIn(language));
        h.tools().remove("pymobiledevice3");
        h.tools().remove("adb");
        ASSERT_TRUE(h.start());
        DevicesPage& page = devicesPageOf(h);
        ASSERT_TRUE(waitUntil([&] { return page.toolsCard()->isVisible() && page.toolsCard()->rows().size() == 4; }));
        h.settle();
        const bool fa = QByteArray(language) == "fa";
        ThisMacCard& card = *page.toolsCard();
        const ToolRow& python = *card.rows()[0];
        EXPECT_EQ(python.content().status, fa ? "پیدا نشد" : "Not found");
        EXPECT_EQ(python.content().description, ThisMacCard::noPythonText(HostPlatform::linuxOs));
        EXPECT_TRUE(python.content().description.contains("sudo apt install python3 python3-venv"))
            << python.content().description.toStdString();
        // On the row itself, with nothing clicked.
        QLabel* pythonWords = nullptr;
        for (QLabel* label : python.findChildren<QLabel*>()) {
            // A Persian label starts with a right-to-left mark.
            if (label->text().endsWith(python.content().description)) pythonWords = label;
        }
        ASSERT_NE(pythonWords, nullptr) << language;
        EXPECT_TRUE(readable(pythonWords, h.window()))
            << language << " " << pythonWords->isVisibleTo(&h.window()) << " " << pythonWords->width() << "x"
            << pythonWords->height() << " at " << pythonWords->mapTo(&h.window(), QPoint(0, 0)).y();
        ASSERT_NE(card.checkPythonButton(), nullptr);
        EXPECT_TRUE(readable(card.checkPythonButton(), h.window()));
        EXPECT_EQ(card.checkPythonButton()->text(), fa ? "بررسی دوباره" : "Check again");
        EXPECT_EQ(card.installButton(), nullptr) << "nothing to install with yet";
        EXPECT_TRUE(
            card.rows()[1]->content().description.contains(fa ? "وقتی Python 3 نصب شد" : "Once Python 3 is there"));

        const ToolRow& adb = *card.rows()[3];
        EXPECT_EQ(adb.content().name, "adb");
        const QString sdk = QDir::toNativeSeparators(h.tools().homeDir() + "/Android/Sdk/platform-tools");
        EXPECT_TRUE(adb.content().description.contains(sdk)) << adb.content().description.toStdString();
        EXPECT_TRUE(adb.content().description.contains("sudo apt install adb"));
        keepPicture(h, QStringLiteral("%1-no-python-no-adb").arg(language));

        // Python installed meanwhile: the row's own Check again finds it and Install appears.
        h.tools().install("python3");
        QTest::mouseClick(card.checkPythonButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return page.toolsCard()->installButton() != nullptr; })) << language;
        EXPECT_EQ(page.toolsCard()->rows()[0]->content().status, fa ? "پیدا شد" : "Found");
        EXPECT_EQ(page.toolsCard()->checkPythonButton(), nullptr);
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    }
    // Windows is told of python.org and its own folders, never of apt.
    const QStringList windowsPath{"C:\\Users\\ana\\AppData\\Local\\Android\\Sdk\\platform-tools", "C:\\Windows"};
    for (const QString& text : {ThisMacCard::noPythonText(HostPlatform::windows),
                                ThisMacCard::noAdbText(HostPlatform::windows, windowsPath)}) {
        EXPECT_FALSE(text.contains("apt")) << text.toStdString();
    }
    EXPECT_TRUE(ThisMacCard::noPythonText(HostPlatform::windows).contains("python.org"));
    EXPECT_TRUE(ThisMacCard::noAdbText(HostPlatform::windows, windowsPath).contains(windowsPath[0]));
    EXPECT_TRUE(ThisMacCard::noAdbText(HostPlatform::windows, windowsPath).contains("platform-tools"));
}

struct AdviceCase {
    const char* id;
    const char* pill;
    const char* advice;  // a part of the sentence; null: none
};

// Every phone whose state has a next step says it in a sentence on its row, in either language.
TEST(DevicesFirstRun, EveryStateWithANextStepSaysItOnItsRow) {
    AppHarness h(startingIn("en"));
    testing_support::FakeTools& tools = h.tools();
    tools.setUsbmuxList(R"([
        {"UniqueDeviceID": "ios-refused", "DeviceName": "Refused", "ProductVersion": "17.5", "ConnectionType": "USB"},
        {"UniqueDeviceID": "ios-noversion", "DeviceName": "No version", "ConnectionType": "USB"},
        {"UniqueDeviceID": "ios-devmode", "DeviceName": "Dev", "ProductVersion": "17.5", "ConnectionType": "USB"},
        {"UniqueDeviceID": "ios-passcode", "DeviceName": "Passcode", "ProductVersion": "17.5", "ConnectionType": "USB"}
    ])");
    tools.setDeveloperMode("ios-refused", "",
                           testing_support::FakeTools::pmd3ErrorRecord("The user refused to trust this computer."), 1);
    tools.setDeveloperMode("ios-noversion", "true\n");
    tools.setDeveloperMode("ios-devmode", "false\n");
    tools.setDeveloperMode("ios-passcode", "false\n");
    tools.setOption("passcode.ios-passcode", "");
    tools.setAdbDevices(
        {"R58N123                device usb:1-1 product:a52 model:Galaxy_A52 device:a52q transport_id:3",
         "R58N124                offline usb:1-2 transport_id:4",
         "R58N126                authorizing usb:1-4 transport_id:6",
         "R58N127                recovery usb:1-5 transport_id:8",
         "(no serial number)     offline usb:2-1 transport_id:14"});
    tools.setAdbPackages("R58N123", {"com.android.chrome"});
    ASSERT_TRUE(h.start());
    DevicesPage& page = devicesPageOf(h);
    ASSERT_TRUE(waitUntil([&] { return page.rows().size() == 9; }));
    h.settle();
    const AdviceCase english[] = {
        {"ios-refused", "Trust was refused", "Reset Location & Privacy"},
        {"ios-noversion", "iOS version unknown", "did not say which iOS it runs"},
        {"ios-devmode", "Developer Mode is off",
         "now shows on the iPhone: Settings › Privacy & Security › Developer Mode"},
        {"ios-passcode", "Developer Mode is off", "now shows on the iPhone"},
        {"R58N123", "Vepra app not installed", "Select mock location app"},
        {"R58N124", "Offline", "does not answer"},
        {"R58N126", "Connecting…", "checking this computer's key"},
        {"R58N127", "Not running Android", "recovery mode"},
        {"(no serial number)", "No serial number", "could not read this phone's serial number"},
    };
    for (const AdviceCase& c : english) {
        DeviceRow* row = page.row(QString::fromUtf8(c.id));
        ASSERT_NE(row, nullptr) << c.id;
        EXPECT_EQ(row->pill()->text(), QString::fromUtf8(c.pill)) << c.id;
        ASSERT_NE(row->adviceLabel(), nullptr) << c.id;
        EXPECT_TRUE(row->adviceLabel()->text().contains(QString::fromUtf8(c.advice)))
            << c.id << ": " << row->adviceLabel()->text().toStdString();
        EXPECT_TRUE(readable(row->adviceLabel(), h.window()) || row->adviceLabel()->isVisibleTo(&page)) << c.id;
    }
    EXPECT_TRUE(page.row("R58N123")->adviceLabel()->text().contains(companionPackage()));
    // Turning Developer Mode on from here only where the tool allows it.
    EXPECT_NE(page.row("ios-devmode")->enableButton(), nullptr);
    EXPECT_EQ(page.row("ios-passcode")->enableButton(), nullptr);
    EXPECT_EQ(page.row("ios-refused")->enableButton(), nullptr);
    scrollToEnd(page);
    keepPicture(h, QStringLiteral("en-phone-states"));

    h.choose(ui::AppLanguage::fa);
    h.settle();
    const AdviceCase persian[] = {
        {"ios-refused", "اعتماد رد شد", "اعتماد نکند"},
        {"ios-noversion", "نسخه‌ی iOS معلوم نیست", "حدس هم نمی‌زند"},
        // Qt mirrors "›" in a Persian line, so the text carries "‹" to show "›".
        {"ios-devmode", "Developer Mode خاموش است", "\u2066Settings ‹ Privacy & Security ‹ Developer Mode\u2069"},
        {"R58N123", "برنامه‌ی وپرا نصب نیست", "Select mock location app"},
        {"R58N124", "در دسترس adb نیست", "جواب نمی‌دهد"},
        {"R58N127", "اندروید اجرا نمی‌شود", "ریکاوری"},
        {"(no serial number)", "شماره‌ی سریال ندارد", "شماره‌ی سریال این گوشی"},
    };
    for (const AdviceCase& c : persian) {
        DeviceRow* row = page.row(QString::fromUtf8(c.id));
        ASSERT_NE(row, nullptr) << c.id;
        EXPECT_EQ(row->pill()->text(), QString::fromUtf8(c.pill)) << c.id;
        ASSERT_NE(row->adviceLabel(), nullptr) << c.id;
        EXPECT_TRUE(row->adviceLabel()->text().contains(QString::fromUtf8(c.advice)))
            << c.id << ": " << row->adviceLabel()->text().toStdString();
        EXPECT_EQ(row->adviceLabel()->layoutDirection(), Qt::RightToLeft) << c.id;
    }
    scrollToEnd(page);
    keepPicture(h, QStringLiteral("fa-phone-states"));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// The tool's warning first; then the phone restarts into Developer Mode and the list is asked
// again. A refusal comes back as the page's own sentence.
TEST(DevicesFirstRun, TurningDeveloperModeOnFromHereWarnsFirstAndThenAsksTheTool) {
    AppHarness h(startingIn("en"));
    h.tools().setUsbmuxList(R"([{"UniqueDeviceID": "ios-devmode", "DeviceName": "Dev", "ProductVersion": "17.5"}])");
    h.tools().setDeveloperMode("ios-devmode", "false\n");
    ASSERT_TRUE(h.start());
    DevicesPage& page = devicesPageOf(h);
    ASSERT_TRUE(waitUntil([&] { return page.row("ios-devmode") && page.row("ios-devmode")->enableButton(); }));
    QString warning;
    bool answer = false;
    page.setEnableConfirmation([&](QMessageBox& box) {
        warning = box.text();
        return answer;
    });
    // Cancelled: nothing is asked of the tool.
    QTest::mouseClick(page.row("ios-devmode")->enableButton(), Qt::LeftButton);
    h.settle();
    EXPECT_TRUE(warning.contains("restarts at once")) << warning.toStdString();
    EXPECT_FALSE(QFile::exists(h.tools().stateDir() + "/enabled.ios-devmode"));

    answer = true;
    h.tools().clearCalls();
    h.tools().setDeveloperMode("ios-devmode", "true\n");
    QTest::mouseClick(page.row("ios-devmode")->enableButton(), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return page.row("ios-devmode") && page.row("ios-devmode")->pill()->text() == "Ready"; }));
    EXPECT_TRUE(QFile::exists(h.tools().stateDir() + "/enabled.ios-devmode"));
    const auto calls = h.tools().calls("pymobiledevice3");
    EXPECT_TRUE(calls.contains(QStringList({"amfi", "enable-developer-mode", "--udid", "ios-devmode"})));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// What the scan left out is said under the list: one iPhone the tool could not read, with its words.
TEST(DevicesFirstRun, AnIphoneTheListingCouldNotReadIsSaidToBeLeftOut) {
    AppHarness h(startingIn("en"));
    testing_support::FakeTools& tools = h.tools();
    tools.respond("pymobiledevice3", "usbmux-list", "",
                  testing_support::FakeTools::pmd3ErrorRecord("Connection was terminated abruptly."), 1);
    tools.respond("pymobiledevice3", "usbmux-list-simple-usb", "[\n    \"abc-1\",\n    \"abc-2\"\n]\n");
    tools.setIos("abc-1", "17.5");
    tools.setDeveloperMode("abc-1", "true\n");
    tools.failDevice("abc-2", "Connection was terminated abruptly.");
    ASSERT_TRUE(h.start());
    DevicesPage& page = devicesPageOf(h);
    ASSERT_TRUE(waitUntil([&] { return page.rows().size() == 1 && page.scanGaps()->isVisible(); }));
    EXPECT_EQ(page.scanGaps()->text(),
              "One iPhone that this computer lists could not be read and is left out. "
              "\u2066pymobiledevice3: Connection was terminated abruptly.\u2069");
    h.choose(ui::AppLanguage::fa);
    EXPECT_TRUE(page.scanGaps()->text().startsWith("یک آیفون")) << page.scanGaps()->text().toStdString();
    // Debian's usbmuxd reaches phones over USB only: no Wi-Fi promise here.
    EXPECT_FALSE(page.noDevices()->bodyLabel()->text().contains("Wi-Fi"));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

}  // namespace
}  // namespace vepra
