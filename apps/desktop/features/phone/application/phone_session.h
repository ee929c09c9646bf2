#pragma once

#include "features/common/application/run_ticket.h"
#include "features/devices/domain/device.h"
#include "route_core/model/geo_point.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace vepra {

// What a send gives when the run it belonged to ended before the phone had the point.
QString sendReplaced();

// One point for the phone to hold until the next.
struct HoldRequest {
    route_core::GeoPoint point;
    // The first point of a hold: the phone is made ready for it (an iPhone's disk image), and an
    // Android phone is told the place's name.
    bool first = false;
    std::optional<QString> name;
    double bearing = 0;
    // Metres per second of the move, for a phone that draws it.
    double speed = 0;
    // A step of the stick: while it waits its turn, a newer step replaces it.
    bool replaceable = false;
};

// What a phone reports now, as far as this program made it: its real location, a route this
// program plays, or a place it holds. Counted from the moment a point may reach the phone until
// the phone was told to give it up, so a crash in between leaves it marked.
enum class Faking { none, route, place };

// Everything that reaches one phone goes through its session: the tool's processes and the
// helper for an iPhone, the forward and the companion app's link for an Android phone. Sends run
// one at a time in the order asked, so the phone gets its points in order and never has two
// holders of one point. A send, an end or a forget carries the ticket of the caller's run: one
// whose run is no longer current when its turn comes sends nothing.
class PhoneSession : public QObject {
    Q_OBJECT
public:
    explicit PhoneSession(Device device, QObject* parent = nullptr) : QObject(parent), device_(std::move(device)) {}

    const Device& device() const { return device_; }
    // The device as listed now (a new iOS version after an update, a new name).
    void update(Device device) { device_ = std::move(device); }

    // Sends the point; none once the phone has it (the helper's answer or the tool's prompt),
    // else the English failure. A replaceable send that a newer one replaced gives none.
    virtual QCoro::Task<std::optional<QString>> hold(HoldRequest request, RunTicket run) = 0;
    // Ends what holds the point and gives the phone its real location back, after the sends
    // under way. Completes when the phone was told (or could not be).
    virtual QCoro::Task<void> endHold(RunTicket run) = 0;
    // Drops the held point without telling the phone, as a route is about to play. Where the
    // phone keeps a point only while something holds it, that holder stays until `handedOver`
    // (or a bounded wait), so the phone never falls back in between.
    virtual QCoro::Task<void> forgetHold() = 0;
    virtual void handedOver() = 0;
    // Ends every holder and link at once, telling the phone nothing.
    virtual void release() = 0;
    // Gives the phone its real location back when nothing of this run holds it (a run a crash
    // ended), with Stop's own steps; none once done, else why not. Never throws.
    virtual QCoro::Task<std::optional<QString>> giveBack() = 0;

    // Tells the helper or link goodbye, as the program ends; the phone is told nothing.
    virtual void close() {}
    // The phone went away: every holder, helper and link ends now, telling the phone nothing.
    virtual void end() { release(); }
    // An earlier session of this phone ended (unplugged) while the phone showed this.
    void leftFaking(Faking faking) {
        if (faking_ == Faking::none) setFaking(faking);
    }

    // Whether a point of this session is on the phone now.
    bool holding() const { return holding_; }
    Faking faking() const { return faking_; }

signals:
    // `faking` changed: the marker of faking phones listens here.
    void fakingChanged();
    // The session ended: its phone went away (unplugged, or listed no more); `why` is the English
    // sentence for it. Whatever pointed at it lets go now.
    void ended(const QString& why);
    // The phone let go of the held point by itself; `failure` is the tool's English text.
    void holdLost(const QString& failure);
    void holdingChanged();

protected:
    void setHolding(bool holding) {
        if (holding_ == holding) return;
        holding_ = holding;
        emit holdingChanged();
    }
    void setFaking(Faking faking) {
        if (faking_ == faking) return;
        faking_ = faking;
        emit fakingChanged();
    }

private:
    Device device_;
    bool holding_ = false;
    Faking faking_ = Faking::none;
};

}  // namespace vepra
