/*
 * Shows the state of the computer's tools and of the connected phones, and starts the actions a
 * user can take on them. Data flows one way: a change in the toolchain, the device list, the scan
 * or the active device leads to refresh(), which reads the current values again and hands them to
 * the tools card and the row model. The model's rows become widgets through makeRow(), whose
 * signals come back here and start work on the sources. Fixed texts are set in retranslate(),
 * which ends with a forced refresh so that texts built from data follow the language too. Longer
 * work runs in coroutines passed to guarded().
 */
#include "features/devices/presentation/devices_page.h"

#include "features/devices/application/active_device.h"
#include "features/devices/application/devices.h"
#include "features/devices/application/selected_device.h"
#include "features/devices/presentation/device_row.h"
#include "features/devices/presentation/this_mac_card.h"
#include "features/toolchain/application/toolchain_providers.h"
#include "features/toolchain/data/host_platform.h"
#include "l10n/app_localizations.h"
#include "shell/frame/guarded.h"
#include "shell/overlay/snack_host.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/model_rows.h"
#include "ui/widgets/scroll_body.h"
#include "ui/widgets/section_label.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vepra {
namespace {

// An indeterminate bar for waits with no known length: Qt shows a busy indicator when minimum and
// maximum are both 0.
QProgressBar* thinProgress(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    return bar;
}

// The label starts empty; retranslate() or refresh() gives it its text, so a language change needs
// no new widget.
QLabel* greyText(QWidget* parent) {
    auto* label = ui::textLabel(QString(), ui::AppTypography::body().withColor(ui::AppColors::muted), parent);
    label->setWordWrap(true);
    return label;
}

// Built anew at each refresh, so it follows the active language. The menu path is put in as one
// argument, which keeps its isolating marks around the whole path inside the Persian sentence.
QString connectPhoneText() {
    const QString developerMode = AppLocalizations::current().isFa()
                                      // Qt mirrors "›" here even inside the isolate.
                                      ? QStringLiteral("\u2066Settings ‹ Privacy & Security ‹ Developer Mode\u2069")
                                      : QStringLiteral("Settings › Privacy & Security › Developer Mode");
    QString text =
        T(QStringLiteral("Connect an iPhone with a cable, unlock it and tap Trust. Then turn on %1 (once the "
                         "iPhone is connected the switch is made to appear there).")
              .arg(developerMode),
          QStringLiteral("آیفون را با کابل وصل کنید، قفلش را باز کنید و Trust را بزنید. بعد %1 را روشن کنید "
                         "(وقتی آیفون وصل شد، این کلید آنجا پیدا می‌شود).")
              .arg(developerMode));
    // Apple's device service carries a paired iPhone over Wi-Fi too; Debian's usbmuxd reaches
    // phones over USB only.
    if (currentHostPlatform() == HostPlatform::windows) {
        // The added sentence begins with a space because it is appended straight after the full
        // stop of the text above.
        text += T(QStringLiteral(" After the first pairing, Wi-Fi works too."),
                  QStringLiteral(" بعد از اولین اتصال، Wi-Fi هم کار می‌کند."));
    }
    return text;
}

// What the last scan left out or could not finish; empty when nothing.
QString gapsText(const ScanGaps& gaps) {
    // The two kinds of gap are independent: both can apply to one scan, and then each stands on
    // its own line.
    QStringList lines;
    if (!gaps.droppedIphones.isEmpty()) {
        // Each entry stands for one phone left out, and its text may be empty. The count takes all
        // entries, while the quoted reasons drop empty and repeated ones: entries "", "timeout"
        // and "timeout" give 3 phones but the single reason "timeout".
        const qsizetype n = gaps.droppedIphones.size();
        QStringList said;
        for (const QString& words : gaps.droppedIphones) {
            if (!words.isEmpty() && !said.contains(words)) said << words;
        }
        // One phone needs a sentence of its own, since both the noun and the verb change with the
        // number in English and the verb does in Persian.
        QString line =
            n == 1
                ? T(QStringLiteral("One iPhone that this computer lists could not be read and is left out."),
                    QStringLiteral(
                        "یک آیفون که این کامپیوتر فهرست می‌کند خوانده نشد و کنار گذاشته شد."))
                : T(QStringLiteral("%1 iPhones that this computer lists could not be read and are left out.").arg(n),
                    QStringLiteral(
                        "%1 آیفون که این کامپیوتر فهرست می‌کند خوانده نشدند و کنار گذاشته شدند.")
                        .arg(n));
        // The tool's words, left to right.
        if (!said.isEmpty())
            line +=
                QStringLiteral(" \u2066pymobiledevice3: ") + said.join(QStringLiteral("; ")) + QStringLiteral("\u2069");
        lines << line;
    }
    if (gaps.overran) {
        lines << T(
            QStringLiteral("The last check of the phones took too long; it is tried again shortly."),
            QStringLiteral(
                "آخرین بررسی گوشی‌ها بیش از حد طول کشید؛ به‌زودی دوباره انجام می‌شود."));
    }
    // With no gaps this joins an empty list into an empty string, which refresh() takes as the
    // sign to hide the label.
    return lines.join(QLatin1Char('\n'));
}

// Without the service no iPhone can be seen, trusted or not.
QString noIphoneServiceText() {
    return T(
        QStringLiteral("No iPhone can be found while the iPhone service of this computer is not running: see This "
                       "computer above."),
        QStringLiteral(
            "تا سرویس آیفونِ این کامپیوتر اجرا نشود هیچ آیفونی پیدا نمی‌شود: «این کامپیوتر» را در بالا "
            "ببینید."));
}

}  // namespace

// The device id is the key of a row. DevicesPage::row() finds a row's widget through it, so two
// rows with the same id could not be told apart.
DeviceListModel::DeviceListModel(QObject* parent)
    : KeyedListModel([](const DeviceListRow& row) { return row.device.id; }, parent) {}

// The roles give just the name and the subtitle, for display and for accessibility. The rest of a
// row's state does not pass through roles: makeRow() reads the whole DeviceListRow with at(). An
// index outside the list gives an invalid QVariant.
QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const DeviceListRow& row = at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return row.device.name;
        case Qt::AccessibleDescriptionRole: return row.device.subtitle();
        default: return {};
    }
}

// Builds the widgets without their texts, then connects the sources, and calls retranslate() last.
// That call fills in the texts and does the first refresh, so it needs every widget created here
// to exist already.
DevicesPage::DevicesPage(const DevicesUses& uses, QWidget* parent)
    : DesktopPage(QString(), nullptr, nullptr, parent), uses_(uses) {
    setObjectName(QStringLiteral("page_devices"));
    auto* scroll = new ui::ScrollBody(this);
    QWidget* content = scroll->content();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    intro_ = greyText(content);
    top->addWidget(intro_, 1);
    checkAgain_ = new QPushButton(content);
    checkAgain_->setObjectName(QStringLiteral("checkAgainButton"));
    ui::AppTheme::styleButton(checkAgain_, ui::ButtonKind::secondary);
    checkAgain_->setIcon(ui::AppIcons::icon(ui::AppIcon::refresh, 18, ui::AppColors::color(ui::AppColors::ink)));
    checkAgain_->setIconSize(QSize(18, 18));
    top->addWidget(checkAgain_, 0, Qt::AlignVCenter);
    column->addLayout(top);

    column->addSpacing(16);
    toolsLabel_ = new ui::SectionLabel(QString(), content);
    column->addWidget(toolsLabel_);
    column->addSpacing(8);
    tools_ = new ThisMacCard(uses.toolchain(), content);
    column->addWidget(tools_);
    toolsProgress_ = thinProgress(content);
    column->addWidget(toolsProgress_);

    column->addSpacing(24);
    devicesLabel_ = new ui::SectionLabel(QString(), content);
    column->addWidget(devicesLabel_);
    column->addSpacing(8);
    deviceCard_ = new ui::CardFrame(content);
    deviceCard_->setObjectName(QStringLiteral("deviceCard"));
    auto* deviceColumn = new QVBoxLayout(deviceCard_);
    // The one-pixel margins keep the rows inside the edge of the card instead of covering it.
    deviceColumn->setContentsMargins(1, 1, 1, 1);
    deviceColumn->setSpacing(0);
    model_ = new DeviceListModel(this);
    // The factory calls back into makeRow(), which reads model_; the model therefore has to be
    // created before any row is asked for.
    deviceRows_ = new ui::ModelRows(
        [this](const QModelIndex& index, QWidget* rowParent) { return makeRow(index, rowParent); }, deviceCard_);
    deviceRows_->setObjectName(QStringLiteral("deviceRows"));
    deviceRows_->setModel(model_);
    deviceColumn->addWidget(deviceRows_);
    column->addWidget(deviceCard_);
    // Sits in the same place in the column as deviceCard_. Both stay in the layout, and refresh()
    // decides which of them is visible.
    auto* noDevicesCard = new ui::CardFrame(content);
    noDevicesCard->setObjectName(QStringLiteral("noDevicesCard"));
    auto* noDevicesColumn = new QVBoxLayout(noDevicesCard);
    noDevicesColumn->setContentsMargins(24, 24, 24, 24);
    noDevices_ = new ui::EmptyState(ui::AppIcon::iphone, QString(), QString(), nullptr, noDevicesCard);
    noDevicesColumn->addWidget(noDevices_);
    noDevicesCard_ = noDevicesCard;
    column->addWidget(noDevicesCard_);
    devicesProgress_ = thinProgress(content);
    column->addWidget(devicesProgress_);

    gaps_ = greyText(content);
    gaps_->setObjectName(QStringLiteral("scanGaps"));
    // The text can quote the tool's own words. As plain text, something like "<class 'OSError'>"
    // stays readable, while automatic format detection could take it for markup.
    gaps_->setTextFormat(Qt::PlainText);
    column->addSpacing(8);
    column->addWidget(gaps_);

    column->addSpacing(12);
    note_ = greyText(content);
    note_->setObjectName(QStringLiteral("androidNote"));
    column->addWidget(note_);
    column->addStretch(1);
    setBody(scroll);

    connect(checkAgain_, &QPushButton::clicked, this, [this] { guarded(QStringLiteral("devices"), this, check()); });
    connect(tools_, &ThisMacCard::checkRequested, this, [this] { guarded(QStringLiteral("devices"), this, check()); });
    // A toolchain change concerns the rows as well as the card: the list of phones with a tunnel
    // is part of the toolchain status.
    connect(&uses.toolchain(), &Notifier::changed, this, [this] { refresh(); });
    connect(&uses.devices(), &Notifier::changed, this, [this] {
        refresh();
        // A phone plugged in while the tunnel service runs gets its tunnel from the service: ask
        // it again, which is cheap, rather than keep saying it has none.
        const DeviceList* devices = uses_.devices().state().valueOrNull();
        // No list yet, so there is no phone to ask a tunnel for.
        if (!devices) return;
        for (const Device& d : *devices) {
            // One request covers all phones, as refreshTunnel() takes no device. The loop stops at
            // the first phone that goes through the service: with three such iPhones there is
            // still one request for a change of the list.
            if (d.pmd3Route() == Pmd3Route::tunneld) {
                guarded(QStringLiteral("devices"), this, uses_.toolchain().refreshTunnel());
                return;
            }
        }
    });
    // The start or end of a scan can change what a row says without changing the device list: the
    // checking flag of a phone in the unknown state depends on scanning().
    connect(&uses.devices().scanChanges(), &Notifier::changed, this, [this] { refresh(); });
    connect(&uses.activeDevice(), &Notifier::changed, this, [this] { refresh(); });
    retranslate();
}

// The cast holds because makeRow(), the factory given to deviceRows_, returns a DeviceRow. The
// pointers are for use at once, since the rows can be made again on a refresh or a language
// change.
QList<DeviceRow*> DevicesPage::rows() const {
    QList<DeviceRow*> rows;
    for (int i = 0; i < deviceRows_->count(); ++i) rows << static_cast<DeviceRow*>(deviceRows_->rowWidget(i));
    return rows;
}

DeviceRow* DevicesPage::row(const QString& id) const {
    return static_cast<DeviceRow*>(deviceRows_->rowWidget(model_->rowOf(id)));
}

// isHidden() tells whether this card itself was hidden. isVisible() would also be false while the
// page or its window is not on screen, so the answer would depend on more than the device list.
bool DevicesPage::showsNoDevices() const { return !noDevicesCard_->isHidden(); }

void DevicesPage::changeEvent(QEvent* event) {
    DesktopPage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

// Runs once from the constructor and again after each language change. Fixed texts are set here
// directly; texts that depend on data are left to the refresh at the end.
void DevicesPage::retranslate() {
    const AppLocalizations& l10n = AppLocalizations::current();
    setTitle(T(QStringLiteral("Devices"), QStringLiteral("دستگاه‌ها")));
    intro_->setText(T(QStringLiteral("Fake the location of an iPhone, or an Android phone over adb."),
                      QStringLiteral("موقعیت آیفون، یا گوشی اندروید از راه adb، را ساختگی کنید.")));
    ui::followDirection(intro_);
    checkAgain_->setText(T(QStringLiteral("Check again"), QStringLiteral("بررسی دوباره")));
    toolsLabel_->setLabel(T(QStringLiteral("This computer"), QStringLiteral("این کامپیوتر")));
    devicesLabel_->setLabel(T(QStringLiteral("Connected devices"), QStringLiteral("دستگاه‌های وصل")));
    noDevices_->titleLabel()->setText(
        T(QStringLiteral("No devices connected"), QStringLiteral("هیچ دستگاهی وصل نیست")));
    const QString app = appName(l10n);
    note_->setText(
        l10n.isFa()
            ? QStringLiteral(
                  "گوشی‌های اندروید با برنامه‌ی %1 روی خود گوشی و از راه adb پخش می‌کنند. اول %1 را در "
                  "گوشی برنامه‌ی موقعیت ساختگی کنید (خود برنامه روشش را نشان می‌دهد).")
                  .arg(app)
            : QStringLiteral("Android phones play through the %1 app on the phone, over adb. Make %1 the mock "
                             "location app on the phone first (the app shows how).")
                  .arg(app));
    ui::followDirection(note_);
    // The rows' texts are in the old language.
    deviceRows_->remake();
    // Forced, because the tools card skips a status equal to the one it holds, and after a
    // language change the status is the same while its texts are not.
    refresh(true);
}

// Derives everything shown from the current values of the sources and keeps nothing of its own
// between calls, so it can run after any change and in any order. A null status or device list
// means there is no value yet. The force flag reaches just the tools card.
void DevicesPage::refresh(bool force) {
    const ToolchainStatus* status = uses_.toolchain().state().valueOrNull();
    tools_->setVisible(status != nullptr);
    toolsProgress_->setVisible(status == nullptr);
    if (status) tools_->setStatus(*status, force);

    const DeviceList* devices = uses_.devices().state().valueOrNull();
    const std::optional<Device> active = uses_.activeDevice().value();
    // One of three things is shown: the progress bar while there is no list, the empty-state card
    // for an empty list, or the card with rows. An empty list is an answer, so it must not look
    // like waiting.
    devicesProgress_->setVisible(devices == nullptr);
    noDevicesCard_->setVisible(devices && devices->isEmpty());
    deviceCard_->setVisible(devices && !devices->isEmpty());
    // The card says the tunnel service is needed while a listed iPhone is on iOS 17.0 to 17.3.
    bool tunnelNeeded = false;
    // With one branch a temporary, the conditional expression yields a temporary list too. The
    // range-for keeps it alive for the whole loop, and a null list is simply walked as an empty
    // one.
    for (const Device& d : devices ? *devices : DeviceList{}) {
        if (d.pmd3Route() == Pmd3Route::tunneld) tunnelNeeded = true;
    }
    // This and the setter for the service failure compare with the value the card holds, so
    // calling them at every refresh does not rebuild the card without need.
    tools_->setTunnelNeeded(tunnelNeeded);
    const std::optional<QString>& serviceFailure = uses_.devices().iphoneServiceFailure();
    tools_->setIphoneServiceFailure(serviceFailure);
    // While the iPhone service is down, advice to plug in a phone would lead nowhere, so the empty
    // state points to the tools card instead.
    noDevices_->bodyLabel()->setText(serviceFailure ? noIphoneServiceText() : connectPhoneText());
    const QString gaps = gapsText(uses_.devices().gaps());
    gaps_->setText(gaps);
    gaps_->setVisible(!gaps.isEmpty());
    ui::followDirection(gaps_);
    // Without a toolchain status this list is empty, so a phone that needs the service counts as
    // not served until the status arrives.
    const QStringList tunnelDevices = status ? status->tunnelDevices : QStringList{};
    std::vector<DeviceListRow> rows;
    const qsizetype count = devices ? devices->size() : 0;
    for (qsizetype i = 0; i < count; ++i) {
        const Device& device = (*devices)[i];
        // The active device is compared by id, as the rest of its data may differ from the scanned
        // entry. A single phone is both first and last. When a second one is added after it, its
        // last flag turns false, so the row no longer equals its earlier value although the device
        // did not change.
        DeviceListRow row{device, active && active->id == device.id, i == 0, i + 1 == count};
        // The same unknown state has two meanings: still being looked at while a scan runs, or
        // left without an answer once the scan is over.
        row.checking = device.state == DeviceState::unknown && uses_.devices().scanning();
        switch (device.pmd3Route()) {
            case Pmd3Route::userspace: row.tunnel = DeviceRow::Tunnel::own; break;
            case Pmd3Route::tunneld:
                // Running is not enough: the service must have a tunnel to this very phone.
                row.tunnel =
                    tunnelDevices.contains(device.id) ? DeviceRow::Tunnel::served : DeviceRow::Tunnel::notServed;
                break;
            // No tunnel is involved on this route, so the row keeps its default, Tunnel::none.
            case Pmd3Route::lockdown: break;
        }
        rows.push_back(std::move(row));
    }
    model_->setRows(std::move(rows));
}

// Copies what the widget needs out of the model's row, since the reference is good just until the
// rows change. The widget decides nothing itself: its signals are connected here and acted on by
// the page.
DeviceRow* DevicesPage::makeRow(const QModelIndex& index, QWidget* parent) {
    const DeviceListRow& row = model_->at(index.row());
    DeviceRow::Options options;
    options.inUse = row.inUse;
    options.first = row.first;
    options.last = row.last;
    options.tunnel = row.tunnel;
    options.checking = row.checking;
    auto* r = new DeviceRow(row.device, options, parent);
    connect(r, &DeviceRow::useRequested, this, [this](const QString& id) {
        // The inner function borrows id by reference, so it has to run before this handler
        // returns.
        guarded(QStringLiteral("devices"), this, [&] { uses_.selectedDevice().select(id); });
    });
    connect(r, &DeviceRow::checkRequested, this, [this] { guarded(QStringLiteral("devices"), this, check()); });
    connect(r, &DeviceRow::enableDeveloperModeRequested, this,
            [this](const QString& id) { guarded(QStringLiteral("devices"), this, enableDeveloperMode(id)); });
    return r;
}

// Takes the id by value: the coroutine goes on after the signal that started it has returned, when
// a reference to the signal's argument may no longer be valid.
QCoro::Task<void> DevicesPage::enableDeveloperMode(QString id) {
    // The tool's own warning before it restarts the phone.
    QMessageBox ask(
        QMessageBox::Warning, T(QStringLiteral("Turn on Developer Mode"), QStringLiteral("روشن کردن Developer Mode")),
        T(QStringLiteral("The iPhone restarts at once to turn on Developer Mode, and whatever is open on it "
                         "closes. After it starts again, unlock it; the prompt that follows is confirmed from "
                         "here. Developer Mode lowers the phone's protection against harmful apps."),
          QStringLiteral(
              "آیفون برای روشن کردن Developer Mode همین حالا دوباره راه می‌افتد و هر چه رویش باز "
              "است بسته می‌شود. وقتی دوباره بالا آمد قفلش را باز کنید؛ پرسشی که بعد از آن می‌آید از "
              "همین‌جا تأیید می‌شود. Developer Mode محافظت گوشی را در برابر برنامه‌های مخرب کم‌تر "
              "می‌کند.")),
        QMessageBox::Ok | QMessageBox::Cancel, this);
    ask.button(QMessageBox::Ok)
        ->setText(T(QStringLiteral("Restart and turn on"),
                    QStringLiteral("راه‌اندازی دوباره و روشن کردن")));
    ask.button(QMessageBox::Cancel)->setText(T(QStringLiteral("Cancel"), QStringLiteral("انصراف")));
    ask.setObjectName(QStringLiteral("enableDeveloperModeDialog"));
    // With a confirmation function set, the dialog is handed to it and never run here; it returns
    // true to go on. Otherwise the dialog runs, and anything but OK, closing it included, ends the
    // task before the phone is touched.
    if (confirmEnable_ ? !confirmEnable_(ask) : ask.exec() != QMessageBox::Ok) co_return;
    // Both pointers are taken before the wait, as the page or the snack host can be destroyed
    // while the phone is worked on. A QPointer turns null then, which the check after the wait
    // relies on.
    QPointer<DevicesPage> self(this);
    QPointer<SnackHost> snacks = SnackHost::of(this);
    auto enabling = uses_.devices().enableDeveloperMode(id);
    const std::optional<QString> failure = co_await std::move(enabling);
    // An empty optional means success, and success shows no message here.
    if (!self || !failure || !snacks) co_return;
    snacks->show(ThisMacCard::failureSnackText(failures::ToolStep::developerMode, *failure));
}

// Runs the two refreshes one after the other: the scan of the phones starts when the look at the
// tools is over. If the first one throws, the second does not start and the exception goes to the
// caller.
QCoro::Task<void> DevicesPage::check() {
    // Both references are taken before the first wait, so nothing after it reads the page's
    // members.
    Toolchain& toolchain = uses_.toolchain();
    Devices& devices = uses_.devices();
    auto tools = toolchain.refresh();
    co_await std::move(tools);
    auto phones = devices.refresh();
    co_await std::move(phones);
}

}  // namespace vepra
