#include "features/phone/application/android_session.h"

#include "failures/phone_failures.h"
#include "features/common/application/detached_task.h"
#include "features/phone/data/android_driver.h"
#include "features/phone/data/android_link.h"
#include "features/toolchain/data/process_runner.h"
#include "foundation/core/json.h"
#include "foundation/events/app_errors.h"

namespace vepra {

using foundation::reportCurrent;

namespace {

const QString kAndroidHoldArea = QStringLiteral("places");

bool isMockAppRefusal(const QString& text) {
    return text == QLatin1String("not_mock_app") || text == QLatin1String("mock_revoked") ||
           text == QLatin1String("Vepra is not the selected mock location app");
}

QCoro::Task<void> closeQuietly(AndroidDriver& links, std::shared_ptr<AndroidLink> link) {
    try {
        auto closing = links.disconnect(std::move(link));
        co_await std::move(closing);
    } catch (...) {
        // Closing is best effort; the phone keeps nothing of a dead link.
    }
}

}  // namespace

AndroidSession::AndroidSession(Device device, AndroidDriver& driver, QObject* parent)
    : PhoneSession(std::move(device), parent), driver_(driver) {}

AndroidSession::~AndroidSession() {
    self_.next();
    release();
}

void AndroidSession::closeLinkLater(std::shared_ptr<AndroidLink> link) {
    if (!link) return;
    runDetached(closeQuietly(driver_, std::move(link)), kAndroidHoldArea);
}

void AndroidSession::release() {
    closeLinkLater(std::move(link_));
    link_.reset();
    setHolding(false);
}

QCoro::Task<std::optional<QString>> AndroidSession::hold(HoldRequest request, RunTicket run) {
    const std::optional<RunTicket> step = request.replaceable ? std::optional<RunTicket>(steps_.next()) : std::nullopt;
    auto guard = co_await sending_.lock();
    if (!run.current()) co_return sendReplaced();
    if (step && !step->current()) co_return std::nullopt;
    const RunTicket alive = self_.current();
    // Marked before the point can reach the phone.
    setFaking(Faking::place);
    std::optional<QString> failure;
    try {
        auto sending = send(std::move(request), run);
        failure = co_await std::move(sending);
    } catch (const AndroidLinkException& e) {
        reportCurrent(kAndroidHoldArea);
        failure = e.message();
    } catch (const foundation::Exception&) {
        // A ProcessStartException too: it is adb that did not start, so the phone cannot be reached.
        reportCurrent(kAndroidHoldArea);
        failure = failures::couldNotReach(device().name, foundation::describeException(std::current_exception()));
    }
    if (alive.current() && failure && !holding()) setFaking(Faking::none);
    co_return failure;
}

QCoro::Task<std::optional<QString>> AndroidSession::send(HoldRequest request, RunTicket run) {
    const RunTicket alive = self_.current();
    if (!link_) {
        auto connecting = driver_.connect(device());
        std::shared_ptr<AndroidLink> opened = co_await std::move(connecting);
        if (!alive.current() || !run.current()) {
            if (alive.current()) closeLinkLater(std::move(opened));
            co_return sendReplaced();
        }
        link_ = std::move(opened);
    }
    const std::shared_ptr<AndroidLink> link = link_;

    foundation::Json body = foundation::Json::object();
    body["lat"] = static_cast<double>(request.point.lat);
    body["lng"] = static_cast<double>(request.point.lng);
    if (request.first) body["name"] = foundation::toStdString(request.name.value_or(QString()));
    body["bearing"] = static_cast<double>(request.bearing);
    body["speed"] = static_cast<double>(request.speed);
    auto calling = link->client().call(QStringLiteral("POST"), QStringLiteral("/place"), std::move(body));
    const foundation::ControlCallResult reply = co_await std::move(calling);
    // Nothing below touches the session's link: the phone's answer goes back even to a replaced
    // run, whose caller reports it.
    if (reply.status < 400) {
        if (alive.current() && run.current()) setHolding(true);
        co_return std::nullopt;
    }

    QString text = QStringLiteral("HTTP ") + QString::number(reply.status);
    if (reply.json.is_object()) {
        const auto it = reply.json.find("error");
        if (it != reply.json.end() && !it->is_null()) {
            text = it->is_string() ? foundation::fromStdString(it->get<std::string>())
                                   : foundation::fromStdString(it->dump());
        }
    }
    if (isMockAppRefusal(text)) {
        text = failures::notMockLocationApp();
    }
    co_return text;
}

QCoro::Task<void> AndroidSession::endHold(RunTicket run) {
    const RunTicket alive = self_.current();
    auto guard = co_await sending_.lock();
    if (!alive.current() || !run.ownerAlive()) co_return;
    // Taken now, so that a hold started while the stop waits keeps what it opens.
    std::shared_ptr<AndroidLink> link = std::move(link_);
    link_.reset();
    const bool told = holding();
    setHolding(false);
    if (!link) co_return;
    // No point of this session's reached the phone: there is nothing to stop.
    if (!told) {
        setFaking(Faking::none);
        closeLinkLater(std::move(link));
        co_return;
    }
    try {
        auto stopping = link->client().call(QStringLiteral("POST"), QStringLiteral("/stop"));
        co_await std::move(stopping);
        if (alive.current()) setFaking(Faking::none);
    } catch (const foundation::Exception&) {
        // The phone may already be gone; the hold ends all the same, and it stays marked.
    }
    if (!alive.current() || !run.ownerAlive()) co_return;
    // Awaited, so that whoever awaits the stop (the program's end above all) knows the forward
    // is gone too.
    auto closing = closeQuietly(driver_, std::move(link));
    co_await std::move(closing);
}

QCoro::Task<void> AndroidSession::forgetHold() {
    const RunTicket alive = self_.current();
    // The place is dropped without telling the phone: it is no longer this program's to give back.
    if (faking() == Faking::place) setFaking(Faking::none);
    release();
    auto guard = co_await sending_.lock();
    if (alive.current()) release();
}

QCoro::Task<std::shared_ptr<AndroidLink>> AndroidSession::openLink() {
    // The player opens a link to play a route on it, and closes it once the phone was told to stop.
    setFaking(Faking::route);
    auto connecting = driver_.connect(device());
    std::shared_ptr<AndroidLink> link = co_await std::move(connecting);
    co_return link;
}

QCoro::Task<void> AndroidSession::closeLink(std::shared_ptr<AndroidLink> link) {
    setFaking(Faking::none);
    auto closing = closeQuietly(driver_, std::move(link));
    co_await std::move(closing);
}

QCoro::Task<std::optional<QString>> AndroidSession::giveBack() {
    try {
        auto connecting = driver_.connect(device());
        const std::shared_ptr<AndroidLink> link = co_await std::move(connecting);
        std::optional<QString> failure;
        try {
            auto stopping = link->client().call(QStringLiteral("POST"), QStringLiteral("/stop"));
            co_await std::move(stopping);
        } catch (...) {
            failure = failures::lostPhone(foundation::describeException(std::current_exception()));
        }
        auto closing = driver_.disconnect(link);
        co_await std::move(closing);
        if (!failure) setFaking(Faking::none);
        co_return failure;
    } catch (...) {
        co_return foundation::describeException(std::current_exception());
    }
}

}  // namespace vepra
