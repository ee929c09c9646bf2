/*
 * Plays a saved route on an Android phone and mirrors the phone's progress in the desktop's
 * playback state. A start opens a link, reads the stored route, posts it to the phone and, once
 * accepted, polls the phone every second. Pause, resume and detours are further calls over the
 * same link. Each of these coroutines may wake up after the run was stopped or replaced, so it
 * keeps its own copy of the link and compares it with link_, next to asking the ticket, before it
 * changes playback state. Stopping or releasing empties link_, which makes those comparisons fail.
 */
#include "features/playback/application/android_run.h"

#include "failures/phone_failures.h"
#include "failures/playback_failures.h"
#include "features/common/application/detached_task.h"
#include "features/phone/application/android_session.h"
#include "features/phone/data/android_link.h"
#include "features/playback/data/companion_api.h"
#include "foundation/core/errors.h"
#include "foundation/core/number_text.h"
#include "foundation/events/app_errors.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

namespace vepra {

using foundation::ControlCallResult;
using foundation::Micros;
using foundation::reportCurrent;

namespace {

QString errorText(const std::exception_ptr& error) { return foundation::describeException(error); }

QString androidStillStarting() { return failures::phoneStillStartingRoute(); }

}  // namespace

AndroidRun::AndroidRun(PlaybackRunHost& host, RunTicket ticket, Tools tools, Device device,
                       std::optional<route_core::SavedRoute> saved, DesktopSettings settings)
    : host_(host),
      ticket_(std::move(ticket)),
      tools_(tools),
      device_(std::move(device)),
      saved_(std::move(saved)),
      settings_(std::move(settings)) {}

AndroidRun::~AndroidRun() = default;

QCoro::Task<void> AndroidRun::start() {
    // Holds the run alive across every co_await below, so the run must already be owned by a
    // shared_ptr when this is called.
    const auto keep = shared_from_this();
    if (!saved_) {
        host_.fail(failures::pickSavedRouteForAndroid());
        co_return;
    }
    const auto talkFailure = [this](const std::exception_ptr& error) {
        return failures::couldNotTalkTo(device_.name, errorText(error));
    };

    std::shared_ptr<AndroidLink> link;
    try {
        auto connecting = tools_.phone.openLink();
        link = co_await std::move(connecting);
    } catch (const AndroidLinkException& e) {
        if (!ticket_.current()) co_return;
        reportCurrent(kPlaybackArea);
        host_.fail(e.message());
        co_return;
    } catch (...) {
        if (!ticket_.current()) co_return;
        reportCurrent(kPlaybackArea);
        host_.fail(talkFailure(std::current_exception()));
        co_return;
    }
    if (!ticket_.current()) {
        // Stopped or replaced while the link opened: it must not stay open behind.
        if (ticket_.ownerAlive()) closeLink(link);
        co_return;
    }
    // From here on stop() and release() can take the link away, which is why the later checks also
    // compare link_ with the local copy.
    link_ = link;

    QByteArray source;
    try {
        auto reading = tools_.repository.bytes(*saved_);
        source = co_await std::move(reading);
    } catch (...) {
        // A stored file that is gone ends the start visibly instead of leaving it starting.
        if (!ticket_.current() || link_ != link) co_return;
        reportCurrent(kPlaybackArea);
        disconnect();
        host_.fail(failures::couldNotReadSavedRoute(errorText(std::current_exception())));
        co_return;
    }
    if (!ticket_.current() || link_ != link) co_return;

    ControlCallResult answer;
    try {
        auto playing = link->client().call(QStringLiteral("POST"), QStringLiteral("/play"),
                                           companion::playBody(*saved_, source, settings_));
        answer = co_await std::move(playing);
    } catch (...) {
        if (!ticket_.current() || link_ != link) co_return;
        reportCurrent(kPlaybackArea);
        disconnect();
        host_.fail(talkFailure(std::current_exception()));
        co_return;
    }
    if (!ticket_.current() || link_ != link) co_return;
    if (const auto refusal = companion::refusalOf(answer)) {
        disconnect();
        host_.fail(companion::withMockAppHint(*refusal));
        co_return;
    }
    // Set only once the phone has taken the route; until then sendDetour() turns detours away even
    // though the link is open.
    accepted_ = true;
    host_.setState(host_.state().withStatus(DesktopPlaybackStatus::playing));
    // The callback holds a bare this, so the timer must not outlive the run; poll() takes its own
    // shared pointer for the time it waits.
    timer_ = tools_.scheduler.every(std::chrono::seconds(1), [this] { runDetached(poll(), kPlaybackArea); });
}

QCoro::Task<void> AndroidRun::poll() {
    // A tick that comes while the last request is still waiting is skipped. If an answer takes 3
    // seconds, the ticks in between return here instead of piling up calls.
    if (!link_ || pollBusy_) co_return;
    const auto keep = shared_from_this();
    pollBusy_ = true;
    const std::shared_ptr<AndroidLink> link = link_;

    ControlCallResult answer;
    try {
        auto asking = link->client().call(QStringLiteral("GET"), QStringLiteral("/state"));
        answer = co_await std::move(asking);
    } catch (...) {
        // Cleared before any return, since a flag left set would make every later tick give up at
        // the top.
        pollBusy_ = false;
        if (!ticket_.current() || link_ != link) co_return;
        reportCurrent(kPlaybackArea);
        host_.fail(failures::lostPhoneCheckCable(errorText(std::current_exception())));
        // With link_ empty, any further tick returns at once, and a second disconnect() does
        // nothing.
        disconnect();
        co_return;
    }
    pollBusy_ = false;
    if (!ticket_.current() || link_ != link) co_return;

    companion::PhoneState phone;
    try {
        phone = companion::readState(answer.json);
    } catch (...) {
        // A state whose numbers are not numbers tells nothing; the next poll asks again.
        reportCurrent(kPlaybackArea);
        co_return;
    }

    if (phone.status == DesktopPlaybackStatus::idle) {
        host_.endRun();
        co_return;
    }

    const DesktopPlaybackState& now = host_.state();
    const Micros cycle = now.timeline ? now.timeline->cycleDuration() : Micros(0);
    // The phone counts time within the current cycle, while the desktop keeps the total. With a 60
    // s cycle, phone.cycle 2 and elapsedSeconds 3.2504, the rest rounds to 3250 ms and the total
    // is 123.25 s. Without a timeline the cycle length is zero, so only the phone's seconds count.
    const Micros elapsed = cycle * phone.cycle + std::chrono::duration_cast<Micros>(std::chrono::milliseconds(
                                                     foundation::roundHalfAway(phone.elapsedSeconds * 1000)));
    // A phone that sends no index leaves the current one in place. The value is 64 bits wide, so
    // it is clamped before the cast: 3000000000 becomes the largest int rather than wrapping to a
    // negative index.
    const std::int64_t index = phone.index.value_or(now.index);
    const int clampedIndex = static_cast<int>(
        std::clamp<std::int64_t>(index, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    host_.setState(now.withStatus(phone.status).withElapsed(elapsed).withIndex(clampedIndex).withError(phone.error));
}

// Shared by pause() and resume(). The new status is set only after the phone has agreed, so a
// refused or lost call never shows it. Unlike a failed poll, a failure here leaves the link open.
// The path is taken by value because the coroutine outlives the caller's expression.
QCoro::Task<void> AndroidRun::command(QString path, DesktopPlaybackStatus statusToSet) {
    if (!link_) co_return;
    const auto keep = shared_from_this();
    const std::shared_ptr<AndroidLink> link = link_;
    ControlCallResult answer;
    try {
        auto sending = link->client().call(QStringLiteral("POST"), path);
        answer = co_await std::move(sending);
    } catch (...) {
        if (!ticket_.current() || link_ != link) co_return;
        reportCurrent(kPlaybackArea);
        host_.fail(failures::lostPhone(errorText(std::current_exception())));
        co_return;
    }
    // An answer for a run that was stopped or replaced meanwhile changes nothing.
    if (!ticket_.current() || link_ != link) co_return;
    if (const auto refusal = companion::refusalOf(answer)) {
        host_.fail(companion::withMockAppHint(*refusal));
        co_return;
    }
    host_.setState(host_.state().withStatus(statusToSet));
}

QCoro::Task<void> AndroidRun::pause() { co_await command(QStringLiteral("/pause"), DesktopPlaybackStatus::paused); }

QCoro::Task<void> AndroidRun::resume() { co_await command(QStringLiteral("/resume"), DesktopPlaybackStatus::playing); }

// Returns the message to show, or nullopt when the phone took the detour; host_ is not touched, so
// the caller decides what a failure means. The detour is dereferenced and must not be null.
QCoro::Task<std::optional<QString>> AndroidRun::sendDetour(route_core::DetourPtr detour,
                                                           route_core::DetourLeave leave) {
    const auto keep = shared_from_this();
    const std::shared_ptr<AndroidLink> link = link_;
    // Still starting: the phone could not take it yet, and the desktop alone must not play
    // another route than the phone.
    if (!link || !accepted_) co_return androidStillStarting();
    ControlCallResult answer;
    try {
        auto sending = link->client().call(QStringLiteral("POST"), QStringLiteral("/detour"),
                                           companion::detourBody(*detour, leave));
        answer = co_await std::move(sending);
    } catch (...) {
        if (ticket_.ownerAlive()) reportCurrent(kPlaybackArea);
        co_return failures::lostPhone(errorText(std::current_exception()));
    }
    if (!ticket_.ownerAlive()) co_return nothingPlaying();
    // Checked before the ticket, so a refusal is passed on even if the run was replaced meanwhile;
    // an accepted detour for such a run counts as nothing playing.
    if (const auto refusal = companion::refusalOf(answer)) co_return *refusal;
    if (!ticket_.current() || link_ != link) co_return nothingPlaying();
    co_return std::nullopt;
}

QCoro::Task<void> AndroidRun::followDetour() {
    // The phone applies the detour itself; nothing restarts.
    co_return;
}

// Ends only the polling: the link stays open, and a poll already waiting for its answer still
// finishes.
void AndroidRun::stopTimer() { timer_.reset(); }

QCoro::Task<void> AndroidRun::stop() {
    const auto keep = shared_from_this();
    timer_.reset();
    // Taken first so that nothing else uses it, and closed only after the phone was told to
    // stop, since the request goes through it.
    const std::shared_ptr<AndroidLink> link = std::exchange(link_, nullptr);
    if (!link) co_return;
    // The outcome of the stop request is ignored, so a phone that no longer answers with anything
    // but an error cannot keep the link from being closed.
    try {
        auto stopping = link->client().call(QStringLiteral("POST"), QStringLiteral("/stop"));
        co_await std::move(stopping);
    } catch (...) {
    }
    if (!ticket_.ownerAlive()) co_return;
    auto closing = tools_.phone.closeLink(link);
    co_await std::move(closing);
}

// The immediate counterpart of stop(): it sends the phone no stop request and does not wait for
// the link to close.
void AndroidRun::release() {
    timer_.reset();
    disconnect();
}

// Empties link_ before closing begins, so waiting coroutines see the change and a repeated call
// passes null, which closeLink() ignores.
void AndroidRun::disconnect() { closeLink(std::exchange(link_, nullptr)); }

void AndroidRun::closeLink(std::shared_ptr<AndroidLink> link) {
    if (link) runDetached(tools_.phone.closeLink(std::move(link)), kPlaybackArea);
}

}  // namespace vepra
