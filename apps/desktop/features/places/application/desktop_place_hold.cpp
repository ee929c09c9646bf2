#include "features/places/application/desktop_place_hold.h"

#include "features/common/application/detached_task.h"
#include "features/places/application/places_providers.h"
#include "features/playback/application/desktop_playback.h"
#include "features/playback/application/driver_providers.h"
#include "features/playback/data/android_driver.h"
#include "features/playback/data/android_link.h"
#include "features/playback/data/iphone_driver.h"
#include "features/toolchain/data/pmd3_connection.h"
#include "features/toolchain/data/process_runner.h"
#include "foundation/core/json.h"
#include "foundation/events/app_errors.h"
#include "foundation/events/app_events.h"
#include "route_core/geo/geodesy.h"

#include <QTimer>

namespace vepra {

using foundation::AppErrors;
using route_core::GeoPoint;
using foundation::reportCurrent;

namespace {

const QString kArea = QStringLiteral("places");
// What a hold gives when a stop, a forget or a newer hold ended it before the phone had it.
const QString kReplaced = QStringLiteral("The hold was ended before the phone had the place");
// How long a forgotten hold's set process may wait for the run that follows.
constexpr std::chrono::seconds kLinger{10};

bool isMockAppRefusal(const QString& text) {
    return text == QLatin1String("not_mock_app") || text == QLatin1String("mock_revoked") ||
           text == QLatin1String("Vepra is not the selected mock location app");
}

}  // namespace

DesktopPlaceHold::DesktopPlaceHold(DesktopPlayback& player, Places& places, IphoneDriver& iphone,
                                   AndroidDriver& android, QObject* parent)
    : StateNotifier(std::nullopt, parent), player_(player), places_(places), iphone_(iphone), android_(android) {}

DesktopPlaceHold::~DesktopPlaceHold() {
    holds_.next();
    release();
    endLingering();
}

void DesktopPlaceHold::endLingering() {
    if (lingering_) {
        lingering_->kill();
        lingering_.reset();
    }
}

void DesktopPlaceHold::handedOver() { endLingering(); }

void DesktopPlaceHold::closeLink(std::shared_ptr<AndroidLink> link) {
    if (!link) return;
    auto close = [](AndroidDriver& links, std::shared_ptr<AndroidLink> l) -> QCoro::Task<void> {
        try {
            auto closing = links.disconnect(std::move(l));
            co_await std::move(closing);
        } catch (const foundation::Exception&) {
            // Closing is best effort; the phone keeps nothing of a dead link.
        }
    };
    runDetached(close(android_, std::move(link)), kArea);
}

void DesktopPlaceHold::release() {
    if (setProcess_) {
        setProcess_->kill();
        setProcess_.reset();
    }
    closeLink(std::move(link_));
    link_.reset();
}

QCoro::Task<std::optional<QString>> DesktopPlaceHold::hold(Device device, GeoPoint point,
                                                           std::optional<QString> name) {
    foundation::AppEvents::log(foundation::AppEvent::placeHeld);
    endLingering();
    // The hold's run is the one its stop of the hold before starts: a stop, forget or newer hold
    // asked for while that stop still waits voids this hold.
    auto stopping = stopHold();
    const RunTicket ticket = co_await std::move(stopping);
    if (!ticket.current()) co_return kReplaced;

    auto stoppingPlay = player_.stop();
    co_await std::move(stoppingPlay);
    if (!ticket.current()) co_return kReplaced;

    route_core::Place place;
    try {
        auto recording = places_.use(point, name);
        place = co_await std::move(recording);
    } catch (const foundation::Exception&) {
        reportCurrent(kArea);
        co_return QStringLiteral("Could not save the place: ") + foundation::describeException(std::current_exception());
    }
    if (!ticket.current()) co_return kReplaced;

    auto sending = send(device, point, SendOptions{0, true, place.name, 0}, ticket);
    const std::optional<QString> failure = co_await std::move(sending);
    if (!ticket.ownerAlive()) co_return kReplaced;
    if (!ticket.current()) co_return failure ? failure : kReplaced;
    if (failure) {
        holds_.next();
        release();
        co_return failure;
    }
    setState(PlaceHoldState{0, device, place, point});
    co_return std::nullopt;
}

QCoro::Task<void> DesktopPlaceHold::move(double bearing, double meters, double speed) {
    if (!state()) co_return;
    PlaceHoldState next = *state();
    next.bearing = bearing;
    next.point = route_core::destination(next.point, bearing, meters);
    setState(next);
    auto sending = send(next.device, next.point, SendOptions{bearing, false, std::nullopt, speed, moves_.next()},
                        holds_.current());
    co_await std::move(sending);
}

QCoro::Task<void> DesktopPlaceHold::moveTo(GeoPoint point, double bearing, double speed) {
    if (!state()) co_return;
    PlaceHoldState next = *state();
    next.bearing = bearing;
    next.point = point;
    setState(next);
    auto sending = send(next.device, next.point, SendOptions{bearing, false, std::nullopt, speed, moves_.next()},
                        holds_.current());
    co_await std::move(sending);
}

QCoro::Task<void> DesktopPlaceHold::stop() {
    auto stopping = stopHold();
    co_await std::move(stopping);
}

QCoro::Task<RunTicket> DesktopPlaceHold::stopHold() {
    endLingering();
    const std::optional<PlaceHoldState> held = state();
    if (held) setState(std::nullopt);
    // The stop goes on when a newer hold starts while it waits: it only needs its owner alive.
    const RunTicket ticket = holds_.next();
    // Sends already under way finish first, so the phone gets the stop after the last place;
    // the ones still waiting find their ticket stale and send nothing.
    auto guard = co_await sending_.lock();
    if (!ticket.ownerAlive()) co_return ticket;
    if (!held) {
        release();
        co_return ticket;
    }
    // Taken now, so that a hold started while the stop waits keeps what it opens.
    std::shared_ptr<AndroidLink> link = std::move(link_);
    link_.reset();
    std::unique_ptr<RunningProcess> process = std::move(setProcess_);
    if (link) {
        try {
            auto stopping = link->client().call(QStringLiteral("POST"), QStringLiteral("/stop"));
            co_await std::move(stopping);
        } catch (const foundation::Exception&) {
            // The phone may already be gone; the hold ends all the same.
        }
        if (!ticket.ownerAlive()) co_return ticket;
    }
    if (process) process->kill();
    process.reset();
    // Awaited, so that whoever awaits the stop (the program's end above all) knows the forward
    // is gone too.
    if (link) {
        try {
            auto closing = android_.disconnect(std::move(link));
            co_await std::move(closing);
        } catch (const foundation::Exception&) {
        }
        if (!ticket.ownerAlive()) co_return ticket;
    }
    if (held->device.platform == DevicePlatform::ios) {
        auto clearing = iphone_.clear(held->device);
        const std::optional<QString> failure = co_await std::move(clearing);
        if (failure) {
            AppErrors::report(std::make_exception_ptr(ToolFailure(QStringLiteral("Could not clear the location: ") + *failure)),
                              std::nullopt, kArea);
        }
    }
    co_return ticket;
}

QCoro::Task<void> DesktopPlaceHold::forget() {
    // Before iOS 17 the phone keeps the place by itself.
    const bool holdsByProcess = state() && state()->device.isIos17OrLater();
    if (state()) setState(std::nullopt);
    const RunTicket ticket = holds_.next();
    if (setProcess_ && holdsByProcess) {
        endLingering();
        lingering_ = std::move(setProcess_);
        QTimer::singleShot(kLinger, this, [this, process = lingering_.get()] {
            if (lingering_.get() == process) endLingering();
        });
    }
    release();
    // A send under way may still be starting its process; it drops it when it finds its ticket
    // stale, and the lock is free only after that.
    auto guard = co_await sending_.lock();
    if (ticket.ownerAlive()) release();
}

QCoro::Task<std::optional<QString>> DesktopPlaceHold::send(Device device, GeoPoint point, SendOptions options,
                                                           RunTicket ticket) {
    auto guard = co_await sending_.lock();
    if (!ticket.current()) co_return kReplaced;
    // A newer move came while this one waited: it carries the newer point, so only it goes and
    // the phone never falls more than one send behind the stick.
    if (options.move && !options.move->current()) co_return std::nullopt;
    try {
        if (device.platform == DevicePlatform::android) {
            auto sending = sendAndroid(device, point, std::move(options), ticket);
            std::optional<QString> failure = co_await std::move(sending);
            co_return failure;
        }
        auto sending = sendIphone(device, point, options.first, ticket, options.retry);
        std::optional<QString> failure = co_await std::move(sending);
        co_return failure;
    } catch (const AndroidLinkException& e) {
        reportCurrent(kArea);
        co_return e.message();
    } catch (const ToolFailure& e) {
        reportCurrent(kArea);
        co_return e.message();
    } catch (const ProcessStartException& e) {
        reportCurrent(kArea);
        // For an Android phone it is adb that did not start: the phone cannot be reached.
        if (device.platform != DevicePlatform::android) {
            co_return QStringLiteral("Could not start pymobiledevice3: ") + e.message();
        }
        co_return QStringLiteral("Could not reach ") + device.name + QStringLiteral(": ") +
            foundation::describeException(std::current_exception());
    } catch (const foundation::Exception&) {
        reportCurrent(kArea);
        co_return QStringLiteral("Could not reach ") + device.name + QStringLiteral(": ") +
            foundation::describeException(std::current_exception());
    }
}

QCoro::Task<std::optional<QString>> DesktopPlaceHold::sendAndroid(Device device, GeoPoint point, SendOptions options,
                                                                  RunTicket ticket) {
    if (!link_) {
        auto connecting = android_.connect(device);
        std::shared_ptr<AndroidLink> opened = co_await std::move(connecting);
        if (!ticket.current()) {
            if (ticket.ownerAlive()) closeLink(std::move(opened));
            co_return kReplaced;
        }
        link_ = std::move(opened);
    }
    const std::shared_ptr<AndroidLink> link = link_;

    foundation::Json body = foundation::Json::object();
    body["lat"] = static_cast<double>(point.lat);
    body["lng"] = static_cast<double>(point.lng);
    if (options.first) body["name"] = foundation::toStdString(options.name.value_or(QString()));
    body["bearing"] = static_cast<double>(options.bearing);
    body["speed"] = static_cast<double>(options.speed);
    auto calling = link->client().call(QStringLiteral("POST"), QStringLiteral("/place"), std::move(body));
    const foundation::ControlCallResult reply = co_await std::move(calling);
    // Nothing below touches the hold: the phone's answer goes back even to a replaced run, whose
    // hold reports it.
    if (reply.status < 400) co_return std::nullopt;

    QString text = QStringLiteral("HTTP ") + QString::number(reply.status);
    if (reply.json.is_object()) {
        const auto it = reply.json.find("error");
        if (it != reply.json.end() && !it->is_null()) {
            text = it->is_string() ? foundation::fromStdString(it->get<std::string>())
                                   : foundation::fromStdString(it->dump());
        }
    }
    if (isMockAppRefusal(text)) {
        text = QStringLiteral("Vepra is not the mock location app on the phone. On the phone: Developer Options "
                              "› Select mock location app › Vepra.");
    }
    co_return text;
}

QCoro::Task<std::optional<QString>> DesktopPlaceHold::sendIphone(Device device, GeoPoint point, bool first,
                                                                 RunTicket ticket, bool retry) {
    if (first) {
        // The developer commands need the disk image, which every restart of the phone unmounts.
        auto mounting = iphone_.mount(device);
        const std::optional<QString> failure = co_await std::move(mounting);
        if (!ticket.current()) co_return kReplaced;
        if (failure) co_return failure;
    }
    // From iOS 17 the phone keeps a position only while its set process lives: the new one
    // takes over before the old one ends, so the phone never falls back in between. The driver
    // answers once the new process holds the point (or it ended well, as it does before iOS 17).
    auto starting = iphone_.set(device, point);
    std::unique_ptr<RunningProcess> process = co_await std::move(starting);
    if (!ticket.current()) {
        process->kill();
        co_return kReplaced;
    }
    if (setProcess_) setProcess_->kill();
    setProcess_ = std::move(process);
    setLog_ = ToolLog();
    if (!retry) retried_ = false;
    // Before iOS 17 the tool sets the position and ends, and the phone keeps it
    // (cli/developer/simulate_location.py); from 17 a process still running holds it.
    setHolds_ = device.pmd3Route() != Pmd3Route::lockdown && !setProcess_->hasExited();
    if (setHolds_) {
        RunningProcess* held = setProcess_.get();
        connect(held, &RunningProcess::standardError, this, [this, held](const QByteArray& data) {
            if (held == setProcess_.get()) setLog_.append(data);
        });
        connect(held, &RunningProcess::exited, this, [this, held](int code) { onSetEnded(held, code); });
    }
    co_return std::nullopt;
}

void DesktopPlaceHold::onSetEnded(RunningProcess* process, int exitCode) {
    if (process != setProcess_.get() || !setHolds_ || !state()) return;
    setLog_.finish();
    QString failure = pmd3Failure(exitCode, setLog_).value_or(setLog_.summary());
    if (failure.isEmpty()) failure = QStringLiteral("pymobiledevice3 exited with %1").arg(exitCode);
    // Freed later: this runs inside the process object's own signal.
    setProcess_.release()->deleteLater();
    setHolds_ = false;
    if (pmd3LostConnection(failure) && !retried_) {
        retried_ = true;
        runDetached(retryAfterLoss(failure, holds_.current()), kArea);
        return;
    }
    endOnItsOwn(failure);
}

QCoro::Task<void> DesktopPlaceHold::retryAfterLoss(QString failure, RunTicket ticket) {
    if (!state() || !ticket.current()) co_return;
    const PlaceHoldState held = *state();
    SendOptions options;
    options.bearing = held.bearing;
    options.retry = true;
    auto sending = send(held.device, held.point, options, ticket);
    const std::optional<QString> again = co_await std::move(sending);
    if (!ticket.current() || !state()) co_return;
    if (again) endOnItsOwn(*again);
}

void DesktopPlaceHold::endOnItsOwn(const QString& failure) {
    const QString message = QStringLiteral("The phone stopped holding the place: ") + failure;
    holds_.next();
    lastEnd_ = message;
    release();
    setState(std::nullopt);
    AppErrors::report(std::make_exception_ptr(ToolFailure(message)), std::nullopt, kArea);
    emit endedOnItsOwn(message);
}

std::unique_ptr<DesktopPlaceHold> makeDesktopPlaceHold(ProviderContainer& c) {
    return std::make_unique<DesktopPlaceHold>(c.read(desktopPlaybackProvider), c.read(placesProvider),
                                              c.read(iphoneDriverProvider), c.read(androidDriverProvider));
}

namespace {

// The player's view of the hold, which is read from the container only when a play needs it:
// the hold needs the player first.
class BoundPlaceHold final : public PlaceHoldAccess {
public:
    explicit BoundPlaceHold(ProviderContainer& container) : container_(container) {}
    QCoro::Task<void> forget() override {
        auto forgetting = container_.read(desktopPlaceHoldProvider).forget();
        co_await std::move(forgetting);
    }
    void handedOver() override { container_.read(desktopPlaceHoldProvider).handedOver(); }

private:
    ProviderContainer& container_;
};

}  // namespace

void bindPlaceHold(ProviderContainer& container) {
    container.override(placeHoldAccessProvider, [](ProviderContainer& c) -> std::unique_ptr<PlaceHoldAccess> {
        return std::make_unique<BoundPlaceHold>(c);
    });
}

}  // namespace vepra
