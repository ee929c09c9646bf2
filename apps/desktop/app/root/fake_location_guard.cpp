/*
 * Keeps a marker file in step with the phones whose sessions report a faked location, and gives
 * phones marked by an earlier run their real location back. After begin has read the marker into
 * left_, a session change rewrites it as the running phones plus left_, and a device list change
 * starts giveBack for left phones that are ready. A phone given back leaves both left_ and the
 * marker. freeze ends the updates driven by sessions, and ended writes the closing state.
 */
#include "app/root/fake_location_guard.h"

#include "failures/phone_failures.h"
#include "features/common/application/common_providers.h"
#include "features/common/application/detached_task.h"
#include "features/devices/application/devices_providers.h"
#include "features/phone/application/phone_sessions.h"
#include "features/phone/data/tool_failure.h"
#include "features/playback/application/playback_run.h"
#include "foundation/events/app_errors.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>

Q_LOGGING_CATEGORY(lcGiveBack, "vepra.playback", QtInfoMsg)

namespace vepra {

namespace {

constexpr int kGiveBackTries = 3;
constexpr std::chrono::seconds kGiveBackRetry(5);

// The kind is left out, so a phone marked for a route still matches when it now holds a place.
bool samePhone(const MarkedPhone& a, const MarkedPhone& b) {
    return a.deviceId == b.deviceId && a.platform == b.platform;
}

// Key of giving_ and tries_, built from the same two fields that samePhone compares.
QString phoneKey(const MarkedPhone& phone) {
    return devicePlatformName(phone.platform) + QLatin1Char('/') + phone.deviceId;
}

}  // namespace

FakeLocationGuard::FakeLocationGuard(Uses uses, QObject* parent) : QObject(parent), uses_(std::move(uses)) {
    // What the phones show is their sessions' to know.
    connect(&uses_.phones, &PhoneSessions::fakingChanged, this, [this] { update(); });
}

FakeLocationGuard::~FakeLocationGuard() = default;

void FakeLocationGuard::begin() {
    if (begun_) return;
    begun_ = true;
    left_ = readFakeLocationMarker(fakeLocationMarkerPath(uses_.supportFolder()));
    stored_ = left_;
    // Catches up with phones that began faking before this point, whose signals update ignored
    // while begun_ was false.
    update();
    if (left_.empty()) return;
    Devices& devices = uses_.devices();
    watching_ = true;
    connect(&devices, &Notifier::changed, this, [this] { lookForLeftPhones(); });
    // The list may already show a left phone, and then no change would announce it.
    lookForLeftPhones();
}

std::vector<MarkedPhone> FakeLocationGuard::running() const {
    std::vector<MarkedPhone> phones;
    for (const auto& [device, faking] : uses_.phones.faking()) {
        phones.push_back(
            MarkedPhone{device.id, device.platform, faking == Faking::place ? FakeKind::place : FakeKind::route});
    }
    return phones;
}

void FakeLocationGuard::update() {
    // Before the marker was read, writing it would lose what an earlier run left there.
    if (frozen_ || !begun_) return;
    std::vector<MarkedPhone> phones = running();
    // A phone this run drives again is this run's to give back.
    std::erase_if(left_, [&](const MarkedPhone& old) {
        return std::any_of(phones.begin(), phones.end(), [&](const MarkedPhone& now) { return samePhone(now, old); });
    });
    // No phone appears twice, since those now running were just taken out of left_.
    phones.insert(phones.end(), left_.begin(), left_.end());
    store(phones);
}

void FakeLocationGuard::store(const std::vector<MarkedPhone>& phones) {
    if (phones == stored_) return;
    try {
        writeFakeLocationMarker(fakeLocationMarkerPath(uses_.supportFolder()), phones);
        // Set only once the write succeeded, so after a failure the next store of the same phones
        // writes again.
        stored_ = phones;
    } catch (...) {
        foundation::reportCurrent(kPlaybackArea);
    }
}

void FakeLocationGuard::freeze() { frozen_ = true; }

void FakeLocationGuard::ended() {
    frozen_ = true;
    // A phone whose clear failed still shows what this run set: the next start gives it back.
    std::vector<MarkedPhone> phones = running();
    // left_ may still name a phone that is running, as update no longer prunes it once frozen, so
    // it is added only when absent.
    for (const MarkedPhone& old : left_) {
        if (std::none_of(phones.begin(), phones.end(), [&](const MarkedPhone& p) { return samePhone(p, old); })) {
            phones.push_back(old);
        }
    }
    store(phones);
}

void FakeLocationGuard::lookForLeftPhones() {
    if (!watching_ || left_.empty()) return;
    const DeviceList* list = uses_.devices().state().valueOrNull();
    if (!list) return;
    // Walks a copy: giveBack starts running at the call, and if it finishes without suspending it
    // erases from left_ during this loop.
    for (const MarkedPhone& phone : std::vector<MarkedPhone>(left_)) {
        const QString key = phoneKey(phone);
        if (giving_.contains(key) || tries_.value(key) >= kGiveBackTries) continue;
        const auto seen = std::find_if(list->begin(), list->end(), [&](const Device& d) {
            return d.id == phone.deviceId && d.platform == phone.platform && d.state == DeviceState::ready;
        });
        // A phone that is absent or not ready uses up no try.
        if (seen == list->end()) continue;
        // Marked before the coroutine starts, since it removes the key itself when it ends, and a
        // list change meanwhile must not start a second give-back.
        giving_.insert(key);
        ++tries_[key];
        qCDebug(lcGiveBack) << "giving a phone an earlier run left faking its real location back, try" << tries_[key];
        runDetached(giveBack(*seen), kPlaybackArea);
    }
}

QCoro::Task<void> FakeLocationGuard::giveBack(Device device) {
    // The guard may be destroyed during the wait, so no member is touched afterwards until this
    // pointer was checked. The device is a copy held by the coroutine.
    QPointer<FakeLocationGuard> self(this);
    auto giving = uses_.phones.giveBack(device);
    const std::optional<QString> failure = co_await std::move(giving);
    if (!self) co_return;
    // The kind is only a filler here; neither phoneKey nor samePhone looks at it.
    const QString key = phoneKey(MarkedPhone{device.id, device.platform, FakeKind::route});
    giving_.remove(key);
    if (failure) {
        qCDebug(lcGiveBack).noquote() << "the give-back failed:" << *failure;
        // The count was raised before this try: failures 1 and 2 each schedule another look after
        // 5 seconds, failure 3 is reported.
        if (tries_.value(key) < kGiveBackTries) {
            // A busy phone or adb often answers a moment later; the list is looked at again then,
            // as it stands, since an unchanged list announces nothing.
            QTimer::singleShot(kGiveBackRetry, this, [this] { lookForLeftPhones(); });
            co_return;
        }
        // Still marked: the next start tries again.
        foundation::AppErrors::report(std::make_exception_ptr(ToolFailure(failures::couldNotGiveBack(*failure))),
                                      std::nullopt, kPlaybackArea);
        co_return;
    }
    const MarkedPhone given{device.id, device.platform, FakeKind::route};
    const auto before = left_.size();
    std::erase_if(left_, [&](const MarkedPhone& p) { return samePhone(p, given); });
    // A run that took the phone over meanwhile has it now.
    if (left_.size() == before) co_return;
    // Once frozen, update does nothing, so this one phone is cut from what the marker holds. The
    // phones of the ending run stay marked.
    if (frozen_) {
        std::vector<MarkedPhone> phones = stored_;
        std::erase_if(phones, [&](const MarkedPhone& p) { return samePhone(p, given); });
        store(phones);
    } else {
        update();
    }
    emit gaveBack(device);
}

// The device list is passed as a callback, so making the guard does not read it. The container
// must therefore outlive the guard.
std::unique_ptr<FakeLocationGuard> makeFakeLocationGuard(ProviderContainer& c) {
    ProviderContainer* container = &c;
    return std::make_unique<FakeLocationGuard>(FakeLocationGuard::Uses{
        c.read(phoneSessionsProvider), [container]() -> Devices& { return container->read(devicesProvider); },
        c.read(supportFolderProvider)});
}

}  // namespace vepra
