#pragma once

#include "features/common/application/provider_container.h"
#include "features/devices/domain/device.h"
#include "features/playback/data/fake_location_marker.h"
#include "foundation/storage/support_folder.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <vector>

namespace vepra {

class Devices;
class PhoneSessions;

// Keeps the marker of faking phones (fake_location_marker.h) true to what the phones' sessions
// say they show: a route that plays or a place that is held marks its phone from before the
// first point can reach it until the phone was told to give it up. What an earlier run left marked (a crash, a kill) is
// given back as soon as the device list shows that phone ready, with Stop's own steps (tried again a few times when
// they fail); a phone never seen again stays marked for the next start.
class FakeLocationGuard : public QObject {
    Q_OBJECT
public:
    struct Uses {
        // What each phone shows now, and the give-backs.
        PhoneSessions& phones;
        // Read only when an earlier run left a phone marked: the list starts the scanning.
        std::function<Devices&()> devices;
        foundation::PathGetter supportFolder;
    };

    explicit FakeLocationGuard(Uses uses, QObject* parent = nullptr);
    ~FakeLocationGuard() override;

    // Reads what an earlier run left marked and starts giving it back. Once.
    void begin();
    // The run ends: from now on the marker changes only through `ended`, so a phone whose stop
    // does not complete stays marked.
    void freeze();
    // Every phone of this run was told: only what earlier runs left and is not given back yet,
    // and a phone whose session says it still fakes (its clear failed), stays marked.
    void ended();

    // Phones an earlier run left faking that are not given back yet.
    const std::vector<MarkedPhone>& left() const { return left_; }

signals:
    // A phone an earlier run left faking has its real location again.
    void gaveBack(const Device& device);

private:
    std::vector<MarkedPhone> running() const;
    void update();
    void store(const std::vector<MarkedPhone>& phones);
    void lookForLeftPhones();
    QCoro::Task<void> giveBack(Device device);

    Uses uses_;
    std::vector<MarkedPhone> left_;
    // What the marker holds now.
    std::vector<MarkedPhone> stored_;
    // Phones whose give-back is under way, and how often each was tried in this run: a failed
    // one is tried again a little later, a few times, then left for the next start.
    QSet<QString> giving_;
    QHash<QString, int> tries_;
    bool begun_ = false;
    bool frozen_ = false;
    bool watching_ = false;
};

std::unique_ptr<FakeLocationGuard> makeFakeLocationGuard(ProviderContainer& c);

inline const Provider<FakeLocationGuard> fakeLocationGuardProvider{QStringLiteral("fakeLocationGuardProvider"),
                                                                   makeFakeLocationGuard};

}  // namespace vepra
