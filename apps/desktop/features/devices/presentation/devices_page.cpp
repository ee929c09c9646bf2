#include "features/devices/presentation/devices_page.h"

#include "app/shell/guarded.h"
#include "features/devices/application/devices_providers.h"
#include "features/devices/presentation/device_row.h"
#include "features/devices/presentation/this_mac_card.h"
#include "features/toolchain/application/toolchain_providers.h"
#include "l10n/app_localizations.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/section_label.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vepra {
namespace {

QProgressBar* thinProgress(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    return bar;
}

QLabel* greyText(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    ui::applyTextStyle(label, ui::AppTypography::body().withColor(ui::AppColors::muted));
    return label;
}

QString connectPhoneText() {
    return T(QStringLiteral("Connect an iPhone with a cable, unlock it and tap Trust. Turn on Developer Mode in Settings › "
                            "Privacy & Security. After the first pairing, Wi-Fi works too."),
             QStringLiteral("آیفون را با کابل وصل کنید، قفلش را باز کنید و Trust را بزنید. Developer Mode را در Settings ‹ "
                            "Privacy & Security روشن کنید. بعد از اولین اتصال، Wi-Fi هم کار می‌کند."));
}

// Without the service no iPhone can be seen, trusted or not.
QString noIphoneServiceText() {
    return T(QStringLiteral("No iPhone can be found while the iPhone service of this computer is not running: see This "
                            "computer above."),
             QStringLiteral("تا سرویس آیفونِ این کامپیوتر اجرا نشود هیچ آیفونی پیدا نمی‌شود: «این کامپیوتر» را در بالا "
                            "ببینید."));
}

}  // namespace

DevicesPage::DevicesPage(ProviderContainer& container, QWidget* parent)
    : DesktopPage(QString(), nullptr, nullptr, parent), container_(container) {
    setObjectName(QStringLiteral("page_devices"));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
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
    tools_ = new ThisMacCard(container.read(toolchainProvider), content);
    column->addWidget(tools_);
    toolsProgress_ = thinProgress(content);
    column->addWidget(toolsProgress_);

    column->addSpacing(24);
    devicesLabel_ = new ui::SectionLabel(QString(), content);
    column->addWidget(devicesLabel_);
    column->addSpacing(8);
    deviceCard_ = new ui::CardFrame(content);
    deviceCard_->setObjectName(QStringLiteral("deviceCard"));
    deviceColumn_ = new QVBoxLayout(deviceCard_);
    deviceColumn_->setContentsMargins(1, 1, 1, 1);
    deviceColumn_->setSpacing(0);
    column->addWidget(deviceCard_);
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

    column->addSpacing(12);
    note_ = greyText(content);
    note_->setObjectName(QStringLiteral("androidNote"));
    column->addWidget(note_);
    column->addStretch(1);
    setBody(scroll);

    connect(checkAgain_, &QPushButton::clicked, this, [this] { guarded(QStringLiteral("devices"), this, check()); });
    connect(&container.read(toolchainProvider), &Notifier::changed, this, [this] { refresh(); });
    connect(&container.read(devicesProvider), &Notifier::changed, this, [this] {
        refresh();
        // A phone plugged in while the tunnel service runs gets its tunnel from the service: ask
        // it again, which is cheap, rather than keep saying it has none.
        const DeviceList* devices = container_.read(devicesProvider).state().valueOrNull();
        if (!devices) return;
        for (const Device& d : *devices) {
            if (d.pmd3Route() == Pmd3Route::tunneld) {
                guarded(QStringLiteral("devices"), this, container_.read(toolchainProvider).refreshTunnel());
                return;
            }
        }
    });
    connect(&container.read(activeDeviceProvider), &Notifier::changed, this, [this] { refresh(); });
    retranslate();
}

DeviceRow* DevicesPage::row(const QString& id) const {
    for (DeviceRow* r : rows_) {
        if (r->device().id == id) return r;
    }
    return nullptr;
}

bool DevicesPage::showsNoDevices() const { return !noDevicesCard_->isHidden(); }

void DevicesPage::changeEvent(QEvent* event) {
    DesktopPage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void DevicesPage::retranslate() {
    const AppLocalizations& l10n = AppLocalizations::current();
    setTitle(T(QStringLiteral("Devices"), QStringLiteral("دستگاه‌ها")));
    intro_->setText(T(QStringLiteral("Fake the location of an iPhone, or an Android phone over adb."),
                      QStringLiteral("موقعیت آیفون، یا گوشی اندروید از راه adb، را ساختگی کنید.")));
    ui::followDirection(intro_);
    checkAgain_->setText(T(QStringLiteral("Check again"), QStringLiteral("بررسی دوباره")));
    toolsLabel_->setLabel(T(QStringLiteral("This computer"), QStringLiteral("این کامپیوتر")));
    devicesLabel_->setLabel(T(QStringLiteral("Connected devices"), QStringLiteral("دستگاه‌های وصل")));
    noDevices_->titleLabel()->setText(T(QStringLiteral("No devices connected"), QStringLiteral("هیچ دستگاهی وصل نیست")));
    const QString app = appName(l10n);
    note_->setText(l10n.isFa()
                       ? QStringLiteral("گوشی‌های اندروید با برنامه‌ی %1 روی خود گوشی و از راه adb پخش می‌کنند. اول %1 را در "
                                        "گوشی برنامه‌ی موقعیت ساختگی کنید (خود برنامه روشش را نشان می‌دهد).")
                             .arg(app)
                       : QStringLiteral("Android phones play through the %1 app on the phone, over adb. Make %1 the mock "
                                        "location app on the phone first (the app shows how).")
                             .arg(app));
    ui::followDirection(note_);
    refresh(true);
}

void DevicesPage::refresh(bool force) {
    const ToolchainStatus* status = container_.read(toolchainProvider).state().valueOrNull();
    tools_->setVisible(status != nullptr);
    toolsProgress_->setVisible(status == nullptr);
    if (status) tools_->setStatus(*status, force);

    const DeviceList* devices = container_.read(devicesProvider).state().valueOrNull();
    const std::optional<Device> active = container_.read(activeDeviceProvider).value();
    devicesProgress_->setVisible(devices == nullptr);
    noDevicesCard_->setVisible(devices && devices->isEmpty());
    deviceCard_->setVisible(devices && !devices->isEmpty());
    // The card says the tunnel service is needed while a listed iPhone is on iOS 17.0 to 17.3.
    bool tunnelNeeded = false;
    for (const Device& d : devices ? *devices : DeviceList{}) {
        if (d.pmd3Route() == Pmd3Route::tunneld) tunnelNeeded = true;
    }
    tools_->setTunnelNeeded(tunnelNeeded);
    const std::optional<QString>& serviceFailure = container_.read(devicesProvider).iphoneServiceFailure();
    tools_->setIphoneServiceFailure(serviceFailure);
    noDevices_->bodyLabel()->setText(serviceFailure ? noIphoneServiceText() : connectPhoneText());
    if (force) rowsShown_.reset();
    rebuildRows(devices ? *devices : DeviceList{}, active ? std::optional<QString>(active->id) : std::nullopt,
                status ? status->tunnelDevices : QStringList{});
}

void DevicesPage::rebuildRows(const QList<Device>& devices, const std::optional<QString>& activeId,
                              const QStringList& tunnelDevices) {
    auto shown = std::make_tuple(devices, activeId, tunnelDevices);
    if (rowsShown_ == shown) return;
    rowsShown_ = std::move(shown);
    for (DeviceRow* r : rows_) {
        deviceColumn_->removeWidget(r);
        r->hide();
        // Later: the row's button may be the one being handled.
        r->deleteLater();
    }
    rows_.clear();
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const Device& device = devices[i];
        DeviceRow::Options options;
        options.inUse = activeId && *activeId == device.id;
        options.first = i == 0;
        options.last = i + 1 == devices.size();
        switch (device.pmd3Route()) {
            case Pmd3Route::userspace: options.tunnel = DeviceRow::Tunnel::own; break;
            case Pmd3Route::tunneld:
                // Running is not enough: the service must have a tunnel to this very phone.
                options.tunnel = tunnelDevices.contains(device.id) ? DeviceRow::Tunnel::served : DeviceRow::Tunnel::notServed;
                break;
            case Pmd3Route::lockdown: break;
        }
        auto* r = new DeviceRow(device, options, deviceCard_);
        connect(r, &DeviceRow::useRequested, this, [this](const QString& id) {
            guarded(QStringLiteral("devices"), this, [&] { container_.read(selectedDeviceProvider).select(id); });
        });
        connect(r, &DeviceRow::checkRequested, this, [this] { guarded(QStringLiteral("devices"), this, check()); });
        deviceColumn_->addWidget(r);
        rows_.append(r);
    }
}

QCoro::Task<void> DevicesPage::check() {
    Toolchain& toolchain = container_.read(toolchainProvider);
    Devices& devices = container_.read(devicesProvider);
    auto tools = toolchain.refresh();
    co_await std::move(tools);
    auto phones = devices.refresh();
    co_await std::move(phones);
}

}  // namespace vepra
