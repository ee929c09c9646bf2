/*
 * Builds the list row for one phone: an icon, a column with the name, the version line and
 * whatever notes apply, and a tail with a status pill and a place for a button. The constructor
 * creates the optional widgets only where the Device and the Options call for them, taking its
 * wording from the text functions above it and the pill's colour from `readyToUse`. A click only
 * emits a signal, with the phone's id where the receiver must know which phone is meant. Painting
 * uses the stored options alone, for the background of the phone in use and the line between rows.
 */
#include "features/devices/presentation/device_row.h"

#include "features/common/domain/companion_app.h"
#include "features/devices/presentation/device_state_label.h"
#include "features/toolchain/data/host_platform.h"
#include "l10n/app_labels.h"
#include "l10n/app_localizations.h"
#include "l10n/localize_message.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/status_pill.h"
#include "ui/widgets/style_util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vepra {
namespace {

// Width in pixels of the place for the button, the same in every row; a longer button text has to
// fit into it.
constexpr int kButtonSlot = 150;
// Corner radius of the background behind the phone in use; paintEvent also derives from it how far
// to push out an edge that must look square.
constexpr double kCardRadius = 15;

// `none` gives an empty text, but the constructor makes no tunnel label for it, so the final
// return is only a fallback.
QString tunnelText(DeviceRow::Tunnel tunnel) {
    switch (tunnel) {
        case DeviceRow::Tunnel::own:
            return T(
                QStringLiteral("iOS 17.4 or later: connects through its own tunnel, no administrator rights needed"),
                QStringLiteral(
                    "iOS 17.4 یا بالاتر: از راه تونل خودش وصل می‌شود و اجازه‌ی مدیر سیستم لازم ندارد"));
        case DeviceRow::Tunnel::served:
            return T(QStringLiteral("Reached through the iOS tunnel"), QStringLiteral("از راه تونل iOS در دسترس است"));
        case DeviceRow::Tunnel::notServed:
            return T(
                QStringLiteral(
                    "Needs the iOS tunnel, which does not reach this phone yet: start it under This computer"),
                QStringLiteral(
                    "به تونل iOS نیاز دارد که هنوز به این گوشی نمی‌رسد: آن را در «این کامپیوتر» راه بیندازید"));
        case DeviceRow::Tunnel::none: break;
    }
    return {};
}

// A path in the phone's Settings, read left to right in a Persian sentence. Qt's text layout
// mirrors "›" there even inside the isolate, so the Persian text carries the mirror image.
QString settingsPath(const QString& path) {
    if (!AppLocalizations::current().isFa()) return path;
    // U+2066 opens a left-to-right isolate and U+2069 closes it; without the closing mark the
    // isolate would run on through the rest of the paragraph. replace() edits in place, hence the
    // copy of the const argument. "Settings › Developer options" becomes "Settings ‹ Developer
    // options" between the two marks.
    return QStringLiteral("\u2066") + QString(path).replace(QChar(0x203a), QChar(0x2039)) + QStringLiteral("\u2069");
}

// The shared instruction brings its own leading space, so callers pass a whole sentence with its
// full stop and no space after it.
QString restartIntoAndroid(const QString& en, const QString& fa) {
    return T(en + QStringLiteral(" Restart it into Android, then check again."),
             fa + QStringLiteral(" آن را در حالت عادی اندروید دوباره راه بیندازید و بعد دوباره بررسی کنید."));
}

}  // namespace

// Picks the help text by state and, for some states, by a further detail: whether the Developer
// Mode switch was revealed, the host system, or adb's own word. An empty result means there is no
// advice, and the constructor then makes no label for it.
QString DeviceRow::adviceText(const Device& device) {
    const AppLocalizations& l10n = AppLocalizations::current();
    const QString app = appName(l10n);
    const QString developerMode = settingsPath(QStringLiteral("Settings › Privacy & Security › Developer Mode"));
    const bool onLinux = currentHostPlatform() == HostPlatform::linuxOs;
    switch (device.state) {
        case DeviceState::developerModeOff:
            // The switch is already visible on this phone, so the text leaves out the step of
            // unlocking and checking again, which the next text needs for a phone that may still
            // hide it.
            if (device.developerModeRevealed) {
                return T(
                    QStringLiteral("The Developer Mode switch now shows on the iPhone: %1. Turn it on; the iPhone "
                                   "restarts, and after it unlock it and tap Turn On.")
                        .arg(developerMode),
                    QStringLiteral(
                        "کلید Developer Mode حالا روی آیفون پیداست: %1. روشنش کنید؛ آیفون دوباره راه "
                        "می‌افتد و بعد از آن قفلش را باز کنید و Turn On را بزنید.")
                        .arg(developerMode));
            }
            return T(
                QStringLiteral("Turn on Developer Mode in %1; the iPhone restarts, then tap Turn On. If the switch "
                               "is not there, unlock the iPhone and check again: %2 makes it appear.")
                    .arg(developerMode, app),
                QStringLiteral(
                    "Developer Mode را در %1 روشن کنید؛ آیفون دوباره راه می‌افتد و بعد Turn On را "
                    "بزنید. اگر این کلید آنجا نیست، قفل آیفون را باز کنید و دوباره بررسی کنید: %2 آن را "
                    "پیدا می‌کند.")
                    .arg(developerMode, app));
        case DeviceState::trustRefused: {
            const QString reset = settingsPath(
                QStringLiteral("Settings › General › Transfer or Reset iPhone › Reset › Reset Location & Privacy"));
            return T(
                QStringLiteral("The iPhone was told not to trust this computer. Unplug it, plug it in again, unlock "
                               "it and tap Trust. If it no longer asks: %1.")
                    .arg(reset),
                QStringLiteral("به آیفون گفته شده به این کامپیوتر اعتماد نکند. آن را جدا کنید، دوباره وصل کنید، "
                               "قفلش را باز کنید و Trust را بزنید. اگر دیگر نپرسید: %1.")
                    .arg(reset));
        }
        case DeviceState::iosVersionUnknown:
            return T(
                QStringLiteral("The iPhone did not say which iOS it runs, so %1 cannot tell how to reach it and does "
                               "not guess. Unplug it, plug it in again and unlock it, then check again.")
                    .arg(app),
                QStringLiteral(
                    "آیفون نگفت کدام نسخه‌ی iOS را دارد، پس %1 نمی‌داند از چه راهی به آن برسد و حدس هم "
                    "نمی‌زند. آن را جدا کنید، دوباره وصل کنید و قفلش را باز کنید، بعد دوباره بررسی کنید.")
                    .arg(app));
        case DeviceState::usbDebugging:
            return T(
                QStringLiteral("On the phone, allow USB debugging for this computer (tick Always allow). If it "
                               "does not ask, unplug the cable and plug it in again."),
                QStringLiteral(
                    "روی گوشی اجازه‌ی اشکال‌زدایی USB را به این کامپیوتر بدهید (Always allow را هم "
                    "بزنید). اگر نپرسید، کابل را جدا کنید و دوباره وصل کنید."));
        case DeviceState::noPermission:
            if (onLinux) {
                // In the Persian text the command stands between the same isolate marks that
                // settingsPath uses. Without them its neutral characters, such as the brackets
                // around it, could land on the wrong side in a right-to-left line.
                return T(
                    QStringLiteral("This computer does not let adb open the phone. Install Android's udev rules "
                                   "(sudo apt install android-sdk-platform-tools-common), add yourself to the "
                                   "plugdev group, log in again, then plug the phone in again."),
                    QStringLiteral(
                        "این کامپیوتر نمی‌گذارد adb گوشی را باز کند. قاعده‌های udev اندروید را نصب کنید "
                        "(\u2066sudo apt install android-sdk-platform-tools-common\u2069)، خودتان را به "
                        "گروه plugdev اضافه کنید، دوباره وارد شوید و بعد گوشی را دوباره وصل کنید."));
            }
            return T(
                QStringLiteral("Windows does not let adb open the phone. Install the phone maker's USB driver, then "
                               "plug the phone in again."),
                QStringLiteral(
                    "ویندوز نمی‌گذارد adb گوشی را باز کند. درایور USB سازنده‌ی گوشی را نصب کنید و بعد "
                    "گوشی را دوباره وصل کنید."));
        case DeviceState::connecting:
            // `connecting` can stand for more than one adb word. "authorizing" gets its own text
            // because the phone may be showing a prompt that needs a tap; any other word gets the
            // advice to wait.
            if (device.adbState == QLatin1String("authorizing")) {
                return T(
                    QStringLiteral("adb is checking this computer's key with the phone. If the phone asks to allow "
                                   "USB debugging, allow it."),
                    QStringLiteral(
                        "adb در حال بررسی کلید این کامپیوتر با گوشی است. اگر گوشی اجازه‌ی اشکال‌زدایی "
                        "USB خواست، اجازه بدهید."));
            }
            return T(
                QStringLiteral("adb is still connecting to the phone; this takes a moment. If it stays so, unplug "
                               "the cable and plug it in again."),
                QStringLiteral(
                    "adb هنوز در حال وصل شدن به گوشی است و کمی طول می‌کشد. اگر همین‌طور ماند، کابل را "
                    "جدا کنید و دوباره وصل کنید."));
        case DeviceState::offline:
            // Here the phone was released by a command, so the text names the command that takes
            // it back before it turns to the cable.
            if (device.adbState == QLatin1String("detached")) {
                return T(
                    QStringLiteral("adb let go of this phone (adb detach). Run adb attach, or unplug the cable and "
                                   "plug it in again."),
                    QStringLiteral("adb این گوشی را رها کرده است (\u2066adb detach\u2069). \u2066adb attach\u2069 را "
                                   "اجرا کنید، یا کابل را جدا کنید و دوباره وصل کنید."));
            }
            return T(
                QStringLiteral("adb sees the phone but it does not answer. Unplug the cable and plug it in again; if "
                               "that does not help, turn USB debugging off and on in Developer options, or restart "
                               "the phone."),
                QStringLiteral(
                    "adb گوشی را می‌بیند ولی گوشی جواب نمی‌دهد. کابل را جدا کنید و دوباره وصل کنید؛ اگر "
                    "فایده نداشت، اشکال‌زدایی USB را در Developer options خاموش و روشن کنید یا گوشی را "
                    "دوباره راه بیندازید."));
        // adb's words are compared exactly, case included. The four tested ones are phone modes
        // that a restart into Android ends; anything else, an empty word too, reaches the closing
        // text about another computer. A further phone mode put under this state therefore needs
        // its own test above that text.
        case DeviceState::otherMode: {
            const QString& mode = device.adbState;
            if (mode == QLatin1String("recovery")) {
                return restartIntoAndroid(QStringLiteral("The phone is in recovery mode."),
                                          QStringLiteral("گوشی در حالت ریکاوری است."));
            }
            if (mode == QLatin1String("sideload")) {
                return restartIntoAndroid(
                    QStringLiteral("The phone waits for an update to be sideloaded."),
                    QStringLiteral(
                        "گوشی منتظر نصب یک به‌روزرسانی از راه sideload است."));
            }
            if (mode == QLatin1String("bootloader")) {
                return restartIntoAndroid(QStringLiteral("The phone is in its bootloader."),
                                          QStringLiteral("گوشی در بوت‌لودر است."));
            }
            if (mode == QLatin1String("rescue")) {
                return restartIntoAndroid(QStringLiteral("The phone is in rescue mode."),
                                          QStringLiteral("گوشی در حالت rescue است."));
            }
            return T(
                QStringLiteral("This is not a phone: adb lists another computer's adb here."),
                QStringLiteral(
                    "این گوشی نیست: adb اینجا adb کامپیوتر دیگری را نشان می‌دهد."));
        }
        case DeviceState::noSerial:
            return T(
                QStringLiteral("adb could not read this phone's serial number, so it cannot be used. Unplug it and "
                               "plug it in again."),
                QStringLiteral(
                    "adb نتوانست شماره‌ی سریال این گوشی را بخواند، پس نمی‌شود از آن استفاده کرد. آن را "
                    "جدا کنید و دوباره وصل کنید."));
        case DeviceState::appMissing: {
            const QString mock =
                settingsPath(QStringLiteral("Settings › Developer options › Select mock location app"));
            // The arg() overload with several strings fills all places in one pass, so a "%2"
            // inside an inserted text would stay as it is, while chained arg() calls would replace
            // it. %1 occurs twice and both places get the app's name.
            return T(
                QStringLiteral("Install the %1 app on the phone: it comes from where you got %1 (Android package %2; "
                               "with its APK on this computer: adb install <file>). Open it once, then choose it in "
                               "%3.")
                    .arg(app, companionPackage(), mock),
                QStringLiteral(
                    "برنامه‌ی %1 را روی گوشی نصب کنید: از همان جایی می‌آید که %1 را گرفته‌اید (بسته‌ی "
                    "اندروید \u2066%2\u2069؛ اگر فایل APK آن روی این کامپیوتر است: \u2066adb install "
                    "<file>\u2069). یک بار بازش کنید و بعد آن را در %3 انتخاب کنید.")
                    .arg(app, companionPackage(), mock));
        }
        // These four show no advice. They are listed instead of being covered by a default, so
        // that a compiler warning can still point out a state nobody has decided on.
        case DeviceState::ready:
        case DeviceState::needsTrust:
        case DeviceState::locked:
        case DeviceState::unknown: break;
    }
    return {};
}

// `ready` speaks for the phone and `tunnel` for the way to it, and both must hold. `none`, `own`
// and `served` pass, so an iPhone that needs no separate tunnel is not held back; a ready phone
// with `notServed` is not yet usable.
bool DeviceRow::readyToUse(const Device& device, Options options) {
    return device.state == DeviceState::ready && options.tunnel != Tunnel::notServed;
}

// Special cases come before the plain state label, and the first match wins. A ready iPhone falls
// through to the label unless its tunnel is `notServed`; a phone in the unknown state does so only
// while `checking` is true.
QString DeviceRow::pillText(const Device& device, Options options) {
    const AppLocalizations& l10n = AppLocalizations::current();
    if (device.state == DeviceState::ready && device.platform == DevicePlatform::android) {
        return l10n.isFa()
                   ? QStringLiteral("آماده · برنامه‌ی ") + appName(l10n) + QStringLiteral(" پیدا شد")
                   : QStringLiteral("Ready · ") + appName(l10n) + QStringLiteral(" app found");
    }
    // The phone answered, but nothing reaches it until the tunnel service has a tunnel to it.
    if (device.state == DeviceState::ready && options.tunnel == Tunnel::notServed) {
        return T(QStringLiteral("Waiting for the iOS tunnel"), QStringLiteral("در انتظار تونل iOS"));
    }
    // Unknown after a scan ended: the check did not get through, and nothing checks it now.
    if (device.state == DeviceState::unknown && !options.checking) {
        return T(QStringLiteral("Could not check"), QStringLiteral("بررسی نشد"));
    }
    return AppLabels::deviceStateLabel(l10n, device.state);
}

// Chooses the words only: the constructor ties the button to the same checkRequested signal
// whatever it says, so moving a state to another group changes the label and nothing else. `ready`
// is there to complete the switch, as the constructor asks for this text only in other states.
QString DeviceRow::nextStepText(DeviceState state) {
    switch (state) {
        case DeviceState::needsTrust:
        case DeviceState::trustRefused:
        case DeviceState::locked: return T(QStringLiteral("Try again"), QStringLiteral("دوباره امتحان کنید"));
        case DeviceState::usbDebugging:
        case DeviceState::noPermission:
        case DeviceState::developerModeOff:
        case DeviceState::iosVersionUnknown:
        case DeviceState::offline:
        case DeviceState::otherMode:
        case DeviceState::noSerial:
        case DeviceState::appMissing: return T(QStringLiteral("Check again"), QStringLiteral("بررسی دوباره"));
        case DeviceState::connecting:
        case DeviceState::unknown:
        case DeviceState::ready: break;
    }
    return T(QStringLiteral("Refresh"), QStringLiteral("تازه‌سازی"));
}

// Builds the row in one pass, the texts first and then the tail. The accessible texts come last
// because they read the finished pill and button.
DeviceRow::DeviceRow(const Device& device, Options options, QWidget* parent)
    : TailedRow(parent), device_(device), options_(options) {
    setObjectName(QStringLiteral("deviceRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    auto* icon = new QLabel(this);
    const ui::AppIcon glyph = device.platform == DevicePlatform::ios ? ui::AppIcon::iphone : ui::AppIcon::android;
    icon->setPixmap(
        ui::AppIcons::pixmap(glyph, 24, ui::AppColors::color(ui::AppColors::secondary), devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const AppLocalizations& l10n = AppLocalizations::current();
    // This one string serves the label, the choice of its font and the accessible names at the
    // end, so what is read aloud matches what is shown.
    const QString shownName = AppLabels::phoneName(l10n, device.name);
    auto* name = ui::textLabel(
        shownName, ui::AppTypography::wordsAware(ui::AppTypography::body().withWeight(600), shownName), this);
    name->setObjectName(QStringLiteral("deviceName"));
    auto* subtitle = new QLabel(device.subtitle(), this);
    subtitle->setObjectName(QStringLiteral("deviceSubtitle"));
    // The version in this line comes from the phone. QLabel's default format guesses, and would
    // render a text that looks like markup as rich text; plain text shows it literally.
    subtitle->setTextFormat(Qt::PlainText);
    // Fixing the label's own direction also keeps Qt from mirroring its alignment in a
    // right-to-left window, so the alignment below has to be chosen from the row's direction.
    subtitle->setLayoutDirection(Qt::LeftToRight);
    subtitle->setFont(ui::AppTypography::code().font());
    ui::setTextColor(subtitle, ui::AppColors::muted);
    // Read left to right, but standing at the start of a right-to-left row.
    subtitle->setAlignment((layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    texts->addWidget(name);
    texts->addWidget(subtitle);
    if (options.tunnel != Tunnel::none) {
        tunnel_ = new QLabel(tunnelText(options.tunnel), this);
        tunnel_->setObjectName(QStringLiteral("deviceTunnel"));
        tunnel_->setTextFormat(Qt::PlainText);
        tunnel_->setWordWrap(true);
        // Of the tunnel texts only the one for `notServed` asks the user to do something, so it
        // alone gets the warning colour.
        ui::applyTextStyle(tunnel_, ui::AppTypography::caption().withColor(options.tunnel == Tunnel::notServed
                                                                               ? ui::AppColors::warningValue
                                                                               : ui::AppColors::muted));
        ui::followDirection(tunnel_);
        texts->addWidget(tunnel_);
    }
    if (!device.hint.isEmpty()) {
        // The tool's next step in the language; what it said of the phone in its own words, each
        // kept in its own order inside the line.
        hint_ = new QLabel(localizeMessage(l10n, appName(l10n), device.hint), this);
        hint_->setObjectName(QStringLiteral("deviceHint"));
        hint_->setTextFormat(Qt::PlainText);
        hint_->setWordWrap(true);
        ui::applyTextStyle(hint_, ui::AppTypography::caption().withColor(ui::AppColors::warningValue));
        ui::followDirection(hint_);
        texts->addWidget(hint_);
    }
    // Hint and advice are independent and may both appear: one carries the tool's words, the other
    // follows from the state. An empty label would still cost the column's 2 px spacing, so none
    // is made.
    if (const QString advice = adviceText(device); !advice.isEmpty()) {
        advice_ = new QLabel(advice, this);
        advice_->setObjectName(QStringLiteral("deviceAdvice"));
        advice_->setTextFormat(Qt::PlainText);
        advice_->setWordWrap(true);
        // Some advice holds a command to run or a package name, which the user can select and copy
        // from here.
        advice_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        ui::applyTextStyle(advice_, ui::AppTypography::caption().withColor(ui::AppColors::secondary));
        ui::followDirection(advice_);
        texts->addWidget(advice_);
    }
    // Both tests are needed. Device::withState changes the state and keeps the other fields, so
    // the offer can outlast the state it belongs to; a phone that has moved on to `ready` with the
    // flag still set gets no such button.
    if (device.state == DeviceState::developerModeOff && device.developerModeEnableOffered) {
        // Offered only for a phone without a passcode: the tool refuses any other.
        enable_ = new QPushButton(T(QStringLiteral("Turn on from here"), QStringLiteral("روشن کردن از اینجا")), this);
        enable_->setObjectName(QStringLiteral("enableDeveloperModeButton"));
        ui::AppTheme::styleButton(enable_, ui::ButtonKind::secondary);
        // `device` is a reference to the caller's object, which may be gone by the time of a
        // click, so the lambda holds its own copy of the id.
        const QString id = device.id;
        connect(enable_, &QPushButton::clicked, this, [this, id] { emit enableDeveloperModeRequested(id); });
        texts->addWidget(enable_, 0, Qt::AlignLeading);
    }
    // The texts have stretch 1 and the icon and tail 0, so the column takes the width left over
    // and long advice wraps inside it.
    row->addLayout(texts, 1);

    // Two notions of ready are kept apart: `ready` chooses the button from the phone's state
    // alone, `readyPill` sets the pill's icon and tone and also needs the tunnel. A ready iPhone
    // with `notServed` thus has a warning pill next to its use button.
    const bool ready = device.state == DeviceState::ready;
    const bool readyPill = readyToUse(device, options);
    ui::StatusPill::Options pill;
    pill.icon = readyPill ? ui::AppIcon::check : ui::AppIcon::exclamation;
    pill.dot = false;
    pill.height = 24;
    // The pill and the button slot share this widget, which goes to TailedRow through setParts as
    // the row's tail, along with its layout.
    auto* tail = new QWidget(this);
    auto* tailRow = new QHBoxLayout(tail);
    tailRow->setContentsMargins(0, 0, 0, 0);
    tailRow->setSpacing(12);
    pill_ = new ui::StatusPill(pillText(device, options), readyPill ? ui::PillTone::success : ui::PillTone::warning,
                               pill, tail);
    tailRow->addWidget(pill_, 0, Qt::AlignVCenter);

    // The slot is added even when it stays empty. Its fixed width then keeps the pill of a row
    // without a button in line with the pills of the others.
    auto* slot = new QWidget(tail);
    slot->setFixedWidth(kButtonSlot);
    auto* slotRow = new QHBoxLayout(slot);
    slotRow->setContentsMargins(0, 0, 0, 0);
    // There are three outcomes: any state but `ready` gets the check button, a ready iPhone gets
    // the use button, and a ready Android phone gets none. The code below therefore tests button_
    // before using it.
    if (!ready) {
        button_ = new QPushButton(nextStepText(device.state), slot);
        ui::AppTheme::styleButton(button_, ui::ButtonKind::secondary);
        connect(button_, &QPushButton::clicked, this, &DeviceRow::checkRequested);
    } else if (device.platform == DevicePlatform::ios) {
        const bool inUse = options.inUse;
        button_ = new QPushButton(inUse ? T(QStringLiteral("In use"), QStringLiteral("در حال استفاده"))
                                        : T(QStringLiteral("Use this device"), QStringLiteral("استفاده از این دستگاه")),
                                  slot);
        ui::AppTheme::styleButton(button_, ui::ButtonKind::primary);
        // The phone in use keeps its button as a sign of that; disabled, it cannot ask for the
        // same phone again.
        button_->setEnabled(!inUse);
        const QString id = device.id;
        connect(button_, &QPushButton::clicked, this, [this, id] { emit useRequested(id); });
    }
    if (button_) {
        // The slot is narrower than the longer texts with the theme's 20 px sides ("استفاده از این
        // دستگاه" needs 172 px): tighter sides, so no text is cut at both ends.
        button_->setStyleSheet(QStringLiteral("padding: 0 8px;"));
        // Without the theme's sides the text measured above takes 172 - 2 * 20 = 132 px, so with 8
        // px sides it needs 148 of the slot's 150. A longer label, wider padding or a smaller
        // kButtonSlot calls for the same sum again.
        slotRow->addWidget(button_);
    }
    tailRow->addWidget(slot, 0, Qt::AlignVCenter);
    row->addWidget(tail, 0, Qt::AlignVCenter);
    setParts(row, texts, tail, tailRow);
    // Assistive tools name the row and say which phone a button is for.
    setAccessibleName(shownName);
    // A typical result is "iOS 17.4 · USB · Waiting for the iOS tunnel". The last part is read
    // back from the pill, so it follows pillText without a second choice of words.
    setAccessibleDescription(device.subtitle() + QStringLiteral(" · ") + pill_->text());
    if (button_) button_->setAccessibleName(button_->text() + QStringLiteral(" · ") + shownName);
}

// The background is painted before the dividing line, so the line stays visible on the row of the
// phone in use. Child widgets draw themselves on top of both.
void DeviceRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (options_.inUse) {
        // The card clips its rows to its rounded corners.
        QRectF shape = rect();
        // An edge that touches another row must be square. Moving it out by 2 * 15 = 30 px puts
        // its rounded corners outside the widget, where the clip cuts them off: in a middle row 60
        // px high the shape runs from -30 to 90 and fills the row as a plain rectangle. A row that
        // is both first and last keeps all four round corners.
        if (!options_.first) shape.setTop(shape.top() - 2 * kCardRadius);
        if (!options_.last) shape.setBottom(shape.bottom() + 2 * kCardRadius);
        p.setClipRect(rect());
        p.fillPath(ui::roundedPath(shape, kCardRadius), ui::AppColors::color(ui::AppColors::primaryContainer));
    }
    // Each row draws the line above itself, inside its own top pixel, so the first row has none
    // and no line follows the last.
    if (!options_.first) p.fillRect(QRect(0, 0, width(), 1), ui::AppColors::color(ui::AppColors::line));
}

}  // namespace vepra
