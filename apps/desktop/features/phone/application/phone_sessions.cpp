#include "features/phone/application/phone_sessions.h"

#include "failures/phone_failures.h"
#include "features/phone/application/android_session.h"
#include "features/phone/application/driver_providers.h"
#include "features/phone/application/iphone_session.h"
#include "features/toolchain/application/toolchain_providers.h"

#include <QPointer>

#include <vector>

namespace vepra {

QString sendReplaced() { return failures::holdEndedBeforeSent(); }

PhoneSessions::PhoneSessions(Tools tools, QObject* parent) : QObject(parent), tools_(std::move(tools)) {}

// Each session ends its holders and links without telling the phone.
PhoneSessions::~PhoneSessions() = default;

PhoneSession& PhoneSessions::of(const Device& device) {
    auto it = sessions_.find(device.id);
    // An id seen before on the other platform is another phone.
    if (it != sessions_.end() && it->second->device().platform != device.platform) {
        it->second->release();
        sessions_.erase(it);
        it = sessions_.end();
    }
    if (it == sessions_.end()) {
        std::unique_ptr<PhoneSession> made;
        if (device.platform == DevicePlatform::ios) {
            made = std::make_unique<IphoneSession>(
                device, IphoneSession::Tools{tools_.iphone, tools_.runner, tools_.helper, tools_.helperLimits});
        } else {
            made = std::make_unique<AndroidSession>(device, tools_.android);
        }
        it = sessions_.emplace(device.id, std::move(made)).first;
    } else {
        it->second->update(device);
    }
    return *it->second;
}

PhoneSession* PhoneSessions::find(const QString& deviceId) const {
    const auto it = sessions_.find(deviceId);
    return it == sessions_.end() ? nullptr : it->second.get();
}

IphoneSession& PhoneSessions::iphone(const Device& device) { return static_cast<IphoneSession&>(of(device)); }

AndroidSession& PhoneSessions::android(const Device& device) { return static_cast<AndroidSession&>(of(device)); }

QCoro::Task<void> PhoneSessions::forgetHolds() {
    emit holdsForgotten();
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
