/*
 * Keeps one live session for each device id and makes it on first use, as an iPhone or an Android
 * session by the device's platform. A device listing ends the sessions whose phones are gone. What
 * such a phone was left showing moves to `unplugged_`, and the next session for that id takes it
 * over if the platform matches. The faking phones are therefore the live sessions that fake plus
 * the unplugged entries. At shutdown `giveBackAll` waits for the phones to get their real location
 * back before it closes the sessions.
 */
#include "features/phone/application/phone_sessions.h"

#include "failures/phone_failures.h"
#include "features/phone/application/android_session.h"
#include "features/phone/application/driver_providers.h"
#include "features/phone/application/iphone_session.h"
#include "features/toolchain/application/toolchain_providers.h"

#include <QPointer>

#include <algorithm>
#include <vector>

namespace vepra {

QString sendReplaced() { return failures::holdEndedBeforeSent(); }

QString phoneGoneText(const Device& device) {
    return device.platform == DevicePlatform::ios ? failures::iphoneNotConnected() : failures::androidNotConnected();
}

PhoneSessions::PhoneSessions(Tools tools, QObject* parent) : QObject(parent), tools_(std::move(tools)) {}

// Each session ends its holders and links without telling the phone.
PhoneSessions::~PhoneSessions() = default;

PhoneSession& PhoneSessions::of(const Device& device) {
    auto it = sessions_.find(device.id);
    // An id seen before on the other platform is another phone.
    if (it != sessions_.end() && it->second->device().platform != device.platform) {
        // Must come before `add`, whose `emplace` would not replace an entry still under this id.
        // If the old phone was faking, `end` leaves a mark in `unplugged_`, which `add` then drops
        // because its platform differs.
        end(device.id);
        it = sessions_.end();
    }
    if (it == sessions_.end()) return add(device);
    it->second->update(device);
    return *it->second;
}

PhoneSession& PhoneSessions::add(const Device& device) {
    {
        std::unique_ptr<PhoneSession> made;
        if (device.platform == DevicePlatform::ios) {
            made = std::make_unique<IphoneSession>(
                device, IphoneSession::Tools{tools_.iphone, tools_.runner, tools_.helper, tools_.helperLimits});
        } else {
            made = std::make_unique<AndroidSession>(device, tools_.android);
        }
        PhoneSession* session = made.get();
        if (const auto left = unplugged_.find(device.id); left != unplugged_.end()) {
            // Runs before the `connect` below, so taking over the mark sends no `fakingChanged`
            // from here: the phone was already counted through `unplugged_`.
            if (left->second.first.platform == device.platform) session->leftFaking(left->second.second);
            unplugged_.erase(left);
        }
        connect(session, &PhoneSession::fakingChanged, this, &PhoneSessions::fakingChanged);
        sessions_.emplace(device.id, std::move(made));
        return *session;
    }
}

void PhoneSessions::listed(const QList<Device>& phones, bool iphonesComplete, bool androidsComplete) {
    // Ids are collected first because `end` erases from the map this loop walks.
    std::vector<QString> gone;
    for (const auto& [id, session] : sessions_) {
        const bool ios = session->device().platform == DevicePlatform::ios;
        // A partial listing proves nothing about absence. With no phones listed, `iphonesComplete`
        // false and `androidsComplete` true, the Android sessions end and the iPhone sessions
        // stay.
        if (ios ? !iphonesComplete : !androidsComplete) continue;
        const bool seen = std::any_of(phones.begin(), phones.end(), [&](const Device& d) {
            return d.id == id && d.platform == session->device().platform;
        });
        if (!seen) gone.push_back(id);
    }
    for (const QString& id : gone) end(id);
}

void PhoneSessions::end(const QString& deviceId) {
    const auto it = sessions_.find(deviceId);
    if (it == sessions_.end()) return;
    // Out of the map before any signal goes out, so a listener that calls `find` gets null and one
    // that calls `of` gets a new session, not the ending one.
    std::unique_ptr<PhoneSession> session = std::move(it->second);
    sessions_.erase(it);
    // What it was left showing stays counted: an Android phone's app, or an iPhone before 17,
    // keeps a position by itself, and the next session or start gives it back.
    if (session->faking() != Faking::none) unplugged_[deviceId] = {session->device(), session->faking()};
    // Changes to `faking` during the session's own ending are no longer relayed; the entry saved
    // above stands, and one `fakingChanged` follows at the end.
    session->disconnect(this);
    const QString why = phoneGoneText(session->device());
    // Sent while the session is still whole, so listeners can let go before its holders are torn
    // down.
    emit session->ended(why);
    session->end();
    // The player's Android run keeps its session until the run is let go; every other user
    // points at a session through a QPointer.
    if (session->device().platform == DevicePlatform::android) {
        // Its run's stop may still reach the app (a phone on Wi-Fi); then it fakes no more.
        PhoneSession* kept = session.get();
        connect(kept, &PhoneSession::fakingChanged, this, [this, kept, id = deviceId] {
            // The erase count guards against a phone that came back: `add` already removed its
            // entry then, and the old session's change is not announced.
            if (kept->faking() == Faking::none && unplugged_.erase(id) > 0) emit fakingChanged();
        });
        ended_.push_back(std::move(session));
    } else {
        session.reset();
    }
    emit fakingChanged();
}

std::vector<std::pair<Device, Faking>> PhoneSessions::faking() const {
    std::vector<std::pair<Device, Faking>> phones;
    for (const auto& [id, session] : sessions_) {
        if (session->faking() != Faking::none) phones.emplace_back(session->device(), session->faking());
    }
    for (const auto& [id, left] : unplugged_) phones.push_back(left);
    return phones;
}

QCoro::Task<void> PhoneSessions::giveBackAll() {
    std::vector<QPointer<PhoneSession>> faking;
    for (const auto& [id, session] : sessions_) {
        if (session->faking() != Faking::none) faking.emplace_back(session.get());
    }
    // All at once, so a phone that does not answer costs the others nothing.
    std::vector<QCoro::Task<std::optional<QString>>> giving;
    // A QCoro task starts running when it is called, so this loop starts them all and the next one
    // only waits. Failure texts are dropped.
    for (const QPointer<PhoneSession>& session : faking) giving.push_back(session->giveBack());
    const QPointer<PhoneSessions> self(this);
    for (auto& task : giving) co_await std::move(task);
    // The waits can outlast this object, so its members are touched only after this check.
    if (!self) co_return;
    for (const auto& [id, session] : sessions_) session->close();
}

PhoneSession* PhoneSessions::find(const QString& deviceId) const {
    const auto it = sessions_.find(deviceId);
    return it == sessions_.end() ? nullptr : it->second.get();
}

// The device's platform must be iOS. The cast then holds, because `of` replaces a session of the
// other platform under the same id.
IphoneSession& PhoneSessions::iphone(const Device& device) { return static_cast<IphoneSession&>(of(device)); }

AndroidSession& PhoneSessions::android(const Device& device) { return static_cast<AndroidSession&>(of(device)); }

QCoro::Task<void> PhoneSessions::forgetHolds() {
    emit holdsForgotten();
    // Sessions may come and go during the waits below, so the loop walks a copy; one deleted
    // meanwhile reads as null and is skipped.
    std::vector<QPointer<PhoneSession>> sessions;
    for (const auto& [id, session] : sessions_) sessions.emplace_back(session.get());
    for (const QPointer<PhoneSession>& session : sessions) {
        if (!session) continue;
        auto forgetting = session->forgetHold();
        co_await std::move(forgetting);
    }
}

void PhoneSessions::handedOver() {
    for (const auto& [id, session] : sessions_) session->handedOver();
}

QCoro::Task<std::optional<QString>> PhoneSessions::giveBack(Device device) {
    // `of` makes a session when there is none yet, so this also works for a phone not used since
    // the program started.
    auto giving = of(device).giveBack();
    std::optional<QString> failure = co_await std::move(giving);
    co_return failure;
}

std::unique_ptr<HelperLauncher> makeHelperLauncher(ProviderContainer& c) {
    return std::make_unique<HelperLauncher>(installedHelper(c.read(pmd3LocatorProvider)));
}

std::unique_ptr<PhoneSessions> makePhoneSessions(ProviderContainer& c) {
    return std::make_unique<PhoneSessions>(PhoneSessions::Tools{c.read(iphoneDriverProvider),
                                                                c.read(androidDriverProvider),
                                                                c.read(processRunnerProvider),
                                                                c.read(helperLauncherProvider),
                                                                {}});
}

}  // namespace vepra
