/*
 * Carries an in-app message from the service to the screen and reports back what the user did. The
 * client calls fetch through the function set by attach; fetch refreshes the list, chooses a
 * message, raises its stored count and starts a timer that leads to show. The presenter's
 * callbacks then come back through pressed and closeOnScreen, and recordInApp sends the events.
 * The last fetched list and its etag stay in memory between fetches, while the shown counts live
 * in the client's store. Work that resumes later holds a QPointer, since this object may be gone
 * by then.
 */
#include "morvek_push_desktop/inapp/in_app_service.h"

#include "morvek_push_desktop/facade/morvek_push_desktop.h"

#include <cmath>

namespace morvek_push {

// The client is held by reference and must outlive this object.
MorvekPushInApp::MorvekPushInApp(MorvekPushDesktop& client, MorvekPushInAppOptions options, QObject* parent)
    : QObject(parent), client_(client), options_(std::move(options)) {}

// The client keeps this function, possibly longer than this object lives; after that it answers
// false.
void MorvekPushInApp::attach() {
    QPointer<MorvekPushInApp> self(this);
    client_.setInAppFetcher([self](InAppTrigger trigger) -> QCoro::Task<bool> {
        if (!self) co_return false;
        auto fetching = self->fetch(trigger);
        co_return co_await std::move(fetching);
    });
}

// Keys are ids in their inAppText form, as pickInApp looks them up. Without a store or a readable
// object the map is empty, which counts every message as not yet shown.
QMap<QString, int> MorvekPushInApp::shownCounts() const {
    QMap<QString, int> counts;
    const auto store = client_.store();
    if (!store) return counts;
    const std::optional<Json> stored = store->get("inAppShown");
    if (!stored || !stored->is_object()) return counts;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        if (!it.value().is_number()) continue;
        counts.insert(QString::fromStdString(it.key()), static_cast<int>(std::trunc(it.value().get<double>())));
    }
    return counts;
}

// True means a showing was scheduled, not that it has appeared. Without an API or a device id
// nothing is requested or chosen.
QCoro::Task<bool> MorvekPushInApp::fetch(InAppTrigger trigger) {
    QPointer<MorvekPushInApp> self(this);
    PushApi* api = client_.api();
    const std::optional<QString> deviceId = client_.deviceId();
    if (!api || !deviceId) co_return false;

    Json body = Json::object();
    body["deviceId"] = deviceId->toStdString();
    body["sessionCount"] = client_.sessionCount();
    try {
        auto fetching = api->fetchInApp(body, etag_);
        const std::optional<InAppFetchResult> result = co_await std::move(fetching);
        // This object may have been destroyed during the wait, so no member may be touched before
        // this test; the catch block needs the same one.
        if (!self) co_return false;
        // No result leaves the earlier list and etag in place, and the choice below runs on that
        // list. Both are replaced together so that the etag keeps describing the list held.
        if (result) {
            messages_ = result->messages;
            etag_ = result->etag;
        }
    } catch (...) {
        if (!self) co_return false;
        // Offline or refused: choose from what the last fetch brought.
        client_.reportError(std::current_exception());
    }

    // A mistyped field of the choice throws from here to the caller's root.
    const std::optional<Json> chosen =
        pickInApp(messages_, trigger, client_.sessionCount(), shownCounts(), options_.now());
    if (!chosen) co_return false;
    const QString id = inAppText(chosen->contains("id") ? &(*chosen)["id"] : nullptr);
    // A message still on screen is not scheduled again, and its count stays as it is.
    if (onScreenId_ && *onScreenId_ == id) co_return false;

    // The count rises when the message is scheduled, so another fetch during the delay already
    // sees it; with a cap of 1 the message is not picked twice.
    if (const auto store = client_.store()) {
        const QMap<QString, int> old = shownCounts();
        // Rebuilding from the current list drops counts of messages no longer fetched. With a:2
        // and b:1 stored, a list of a and c, and c chosen, the result is a:2 and c:1. Should b
        // return later, it starts from zero.
        Json next = Json::object();
        for (const Json& m : messages_) {
            const QString known = inAppText(m.contains("id") ? &m["id"] : nullptr);
            if (old.contains(known)) next[known.toStdString()] = old.value(known);
        }
        next[id.toStdString()] = old.value(id, 0) + 1;
        store->set("inAppShown", next);
    }

    // Whole seconds only, so 2.9 waits 2. An absent or non-numeric delay means none, and a
    // negative one is raised to zero below.
    const double delay = chosen->contains("delaySeconds") && (*chosen)["delaySeconds"].is_number()
                             ? std::trunc((*chosen)["delaySeconds"].get<double>())
                             : 0;
    const Json message = *chosen;
    pending_.push_back(
        options_.timers->after(std::chrono::seconds(static_cast<long long>(std::max(0.0, delay))), [self, message] {
            if (self) self->show(message);
        }));
    co_return true;
}

void MorvekPushInApp::show(Json chosen) {
    try {
        const MorvekPushInAppMessage message = MorvekPushInAppMessage::fromJson(chosen);
        if (presenter_) {
            // Whatever is on screen closes first, so that entry_ and onScreenId_ describe a single
            // message.
            closeOnScreen(std::nullopt);
            // The number ties the callbacks to this showing, so a late one from a replaced view
            // cannot close its successor.
            const int entry = nextEntry_++;
            QPointer<MorvekPushInApp> self(this);
            MorvekPushInAppActions actions;
            actions.onDismiss = [self, entry, id = message.id] {
                if (!self) return;
                self->recordInApp(id, QStringLiteral("dismiss"));
                self->closeOnScreen(entry);
            };
            actions.onButton = [self, entry, message](const MorvekPushInAppButton& button) {
                if (self) self->pressed(entry, message, button);
            };
            // The showing counts as on screen only if the presenter accepted it.
            if (presenter_->present(message, options_.theme, std::move(actions))) {
                entry_ = entry;
                onScreenId_ = message.id;
            }
        }
        // Also reached when no presenter is set, so listeners to the signal still learn of the
        // message.
        emit aboutToShow(message);
        recordInApp(message.id, QStringLiteral("impression"));
    } catch (...) {
        // A mistyped message shows nothing and records nothing; its count stays raised.
        client_.reportError(std::current_exception());
    }
}

void MorvekPushInApp::closeOnScreen(std::optional<int> entry) {
    // Zero in entry_ means nothing is on screen. Without an argument any showing is closed; with
    // one, only that showing: if 4 has replaced 3, a dismissal from 3 stops here.
    if (!entry_ || (entry && *entry != entry_)) return;
    // The state is cleared before the presenter closes, so a dismissal callback raised by close
    // finds nothing left to close.
    entry_ = 0;
    onScreenId_.reset();
    if (presenter_) presenter_->close();
}

void MorvekPushInApp::pressed(int entry, const MorvekPushInAppMessage& message, const MorvekPushInAppButton& button) {
    try {
        recordInApp(message.id, QStringLiteral("button_click"), button.id);
        // Every button closes its message, whatever its action is.
        closeOnScreen(entry);
        if (button.action == QLatin1String("url") && button.value && !button.value->isEmpty() && options_.openLink) {
            QPointer<MorvekPushInApp> self(this);
            // The lambda captures nothing and takes its data by value: parameters are kept in the
            // coroutine's frame, whereas captures would die with the temporary lambda at the first
            // suspension. Nobody awaits the task, so failures have to be caught inside.
            [](std::function<QCoro::Task<void>(QString)> open, QString address,
               QPointer<MorvekPushInApp> owner) -> QCoro::Task<void> {
                try {
                    auto opening = open(address);
                    co_await std::move(opening);
                } catch (...) {
                    if (owner) owner->client_.reportError(std::current_exception());
                }
            }(options_.openLink, *button.value, self);
        }
        emit buttonPressed(message);
        if (options_.onButton) options_.onButton(message, button);
    } catch (...) {
        client_.reportError(std::current_exception());
    }
}

void MorvekPushInApp::recordInApp(const QString& messageId, const QString& action,
                                  const std::optional<QString>& buttonId) {
    PushApi* api = client_.api();
    const std::optional<QString> deviceId = client_.deviceId();
    // Without an API or device id the event is dropped, not queued for later.
    if (!api || !deviceId) return;
    Json body = Json::object();
    body["messageId"] = messageId.toStdString();
    body["deviceId"] = deviceId->toStdString();
    body["action"] = action.toStdString();
    if (buttonId) body["buttonId"] = buttonId->toStdString();
    QPointer<MorvekPushInApp> self(this);
    // Sending runs on its own, so the caller does not wait for it; a failure is only reported and
    // the event is not sent again here.
    [](PushApi* target, Json event, QPointer<MorvekPushInApp> owner) -> QCoro::Task<void> {
        try {
            auto sending = target->inAppEvent(std::move(event));
            co_await std::move(sending);
        } catch (...) {
            if (owner) owner->client_.reportError(std::current_exception());
        }
    }(api, std::move(body), self);
}

}  // namespace morvek_push
