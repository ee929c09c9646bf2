#pragma once

#include "features/common/application/run_ticket.h"
#include "features/phone/application/phone_session.h"
#include "foundation/core/async_mutex.h"

#include <memory>

namespace vepra {

class AndroidDriver;
class AndroidLink;

// One Android phone: a forward to the companion app and its link, opened by the first point and
// kept until the hold ends. Points go as place requests, in order; the stop is the app's own.
class AndroidSession final : public PhoneSession {
    Q_OBJECT
public:
    AndroidSession(Device device, AndroidDriver& driver, QObject* parent = nullptr);
    ~AndroidSession() override;

    QCoro::Task<std::optional<QString>> hold(HoldRequest request, RunTicket run) override;
    QCoro::Task<void> endHold(RunTicket run) override;
    QCoro::Task<void> forgetHold() override;
    void handedOver() override {}
    void release() override;
    QCoro::Task<std::optional<QString>> giveBack() override;

    // For the player's run, which keeps its own link to the companion app. Fails with
    // AndroidLinkException; a failure to start adb itself passes through.
    QCoro::Task<std::shared_ptr<AndroidLink>> openLink();
    // Removes the link's forward; never fails.
    QCoro::Task<void> closeLink(std::shared_ptr<AndroidLink> link);

private:
    QCoro::Task<std::optional<QString>> send(HoldRequest request, RunTicket run);
    void closeLinkLater(std::shared_ptr<AndroidLink> link);

    AndroidDriver& driver_;
    std::shared_ptr<AndroidLink> link_;
    foundation::AsyncMutex sending_;
    RunTickets steps_;
    RunTickets self_;
};

}  // namespace vepra
