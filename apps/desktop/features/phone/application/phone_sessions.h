#pragma once

#include "features/common/application/provider_container.h"
#include "features/phone/application/phone_session.h"
#include "features/phone/data/location_helper.h"

#include <QObject>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vepra {

class AndroidDriver;
class AndroidSession;
class IphoneSession;
class IphoneDriver;
class ProcessRunner;

// One session per phone, made when something first asks for that phone and kept for the run.
class PhoneSessions : public QObject {
    Q_OBJECT
public:
    struct Tools {
        IphoneDriver& iphone;
        AndroidDriver& android;
        ProcessRunner& runner;
        HelperLauncher helper;
        LocationHelper::Limits helperLimits;
    };

    explicit PhoneSessions(Tools tools, QObject* parent = nullptr);
    ~PhoneSessions() override;

    // The phone's session, made on first use; the device as listed now is kept.
    PhoneSession& of(const Device& device);
    PhoneSession* find(const QString& deviceId) const;
    // The same for a phone whose platform the caller knows.
    IphoneSession& iphone(const Device& device);
    AndroidSession& android(const Device& device);

    // A route is about to play: every held point is dropped without telling the phones
    // (`holdsForgotten` first), each holder staying until `handedOver` where the phone keeps a
    // point only while one lives.
    QCoro::Task<void> forgetHolds();
    // The run that followed `forgetHolds` has its phone now.
    void handedOver();

    // Gives a phone its real location back when no run of this program holds it any more (a
    // crash ended one), with Stop's own steps. None once done, else why not. Never throws.
    QCoro::Task<std::optional<QString>> giveBack(Device device);

    // The phones listed now: the session of a phone that is not listed any more ends (its
    // holders and links go, and `PhoneSession::ended` tells whoever points at it). A list
    // that may be missing phones (a listing that overran, an iPhone service that did not
    // answer) ends nothing of the platform it may be missing.
    void listed(const QList<Device>& phones, bool iphonesComplete, bool androidsComplete);
    // Ends the phone's session now, as when it is unplugged.
    void end(const QString& deviceId);

    // Every phone whose session fakes a position now, with what it fakes.
    std::vector<std::pair<Device, Faking>> faking() const;

    // The orderly end: every phone still faking is given its real location back, at once, then
    // every session's helper is told goodbye. Completes when all were told (or could not be).
    QCoro::Task<void> giveBackAll();

signals:
    void holdsForgotten();
    // What some phone fakes changed (see `faking`).
    void fakingChanged();

private:
    PhoneSession& add(const Device& device);
    Tools tools_;
    std::map<QString, std::unique_ptr<PhoneSession>> sessions_;
    // Phones whose session ended while they still showed what it set.
    std::map<QString, std::pair<Device, Faking>> unplugged_;
    // Ended sessions something may still hold by reference.
    std::vector<std::unique_ptr<PhoneSession>> ended_;
};

// The English sentence for a phone that went away while something used it.
QString phoneGoneText(const Device& device);

std::unique_ptr<PhoneSessions> makePhoneSessions(ProviderContainer& c);

inline const Provider<PhoneSessions> phoneSessionsProvider{QStringLiteral("phoneSessionsProvider"), makePhoneSessions};

// How the iPhone helper starts: the one beside the program, run by the private environment.
// Tests put the fake helper here, or an empty launcher for the tool's command line only.
std::unique_ptr<HelperLauncher> makeHelperLauncher(ProviderContainer& c);
inline const Provider<HelperLauncher> helperLauncherProvider{QStringLiteral("helperLauncherProvider"),
                                                             makeHelperLauncher};

}  // namespace vepra
