#include "features/playback/application/iphone_run.h"

#include "failures/phone_failures.h"
#include "failures/playback_failures.h"
#include "features/common/application/detached_task.h"
#include "features/phone/application/iphone_session.h"
#include "features/phone/data/tool_failure.h"
#include "features/playback/data/timed_gpx_file.h"
#include "features/playback/domain/playback_timing.h"
#include "features/playback/domain/run_timeline.h"
#include "foundation/core/errors.h"
#include "foundation/events/app_errors.h"

#include <QTimer>

#include <exception>

namespace vepra {

using foundation::Micros;
using foundation::reportCurrent;
using route_core::PlaybackRepeat;

namespace {

// A clean exit this much sooner than the track's length means the tool gave up on its own.
constexpr Micros kEarlyEnd = std::chrono::seconds(2);
// How long a process that holds the phone waits for the next one to speak before it ends anyway.
constexpr std::chrono::milliseconds kHandOver = std::chrono::seconds(3);
// A connection lost again this soon after the last new start fails the run instead.
constexpr Micros kLostAgain = std::chrono::seconds(30);
// The tool sleeps each point's time after it set the point before, so what its sets take adds
// up on a long track: a child this far behind its own track is started again from where the
// run is.
constexpr Micros kFallenBehind = std::chrono::seconds(3);

QString reasonOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const foundation::Exception& e) {
        return e.message();
    } catch (...) {
        return foundation::describeException(error);
    }
}

}  // namespace

IphoneRun::IphoneRun(PlaybackRunHost& host, RunTicket ticket, Tools tools)
    : host_(host), ticket_(ticket), children_(ticket), tools_(std::move(tools)), phone_(&tools_.phone) {
    // The phone went away: what held it went with its session.
    connect(phone_, &PhoneSession::ended, this, [this](const QString& why) { onPhoneGone(why); });
}

// What still holds the phone for the run goes with it.
IphoneRun::~IphoneRun() { release(); }

void IphoneRun::onPhoneGone(const QString& why) {
    const auto keep = weak_from_this().lock();
    phone_ = nullptr;
    child_ = nullptr;
    hold_ = nullptr;
    outgoing_ = nullptr;
    timer_.reset();
    pendingRestart_.reset();
    children_.next();
    if (!ticket_.current()) return;
    const DesktopPlaybackStatus status = host_.state().status;
    if (status == DesktopPlaybackStatus::playing || status == DesktopPlaybackStatus::paused ||
        status == DesktopPlaybackStatus::starting) {
        host_.fail(why);
    }
}

QCoro::Task<void> IphoneRun::start() {
    const auto keep = shared_from_this();
    if (!ticket_.current() || !host_.state().device || !phone_) co_return;
    // The developer commands need the disk image, which every restart of the phone unmounts; the
    // helper mounts it as it connects.
    std::optional<QString> failure;
    try {
        auto preparing = phone_->preparePlay(ticket_);
        failure = co_await std::move(preparing);
    } catch (...) {
        if (!ticket_.ownerAlive()) co_return;
        reportCurrent(kPlaybackArea);
        if (!ticket_.current()) co_return;
        host_.fail(failures::couldNotStartPmd3(reasonOf(std::current_exception())));
        co_return;
    }
    if (!ticket_.current()) co_return;
    if (failure) {
        host_.fail(*failure);
        co_return;
    }
    auto running = runFrom(Micros(0));
    co_await std::move(running);
    // The start is done once the tool has reached the phone or given up: a tool that logs its
    // failure and exits at once fails the start itself, so whoever started it hears of it.
    if (const QPointer<IphoneHolder> started = child_) {
        auto speaking = started->waitForSpeech(kHandOver);
        co_await std::move(speaking);
        // It logged a failure, which it only does as it gives up (and exits 0).
        if (started && started == child_ && ticket_.current()) {
            if (const std::optional<QString> gaveUp = started->gaveUp()) {
                killProcess();
                host_.fail(*gaveUp);
            }
        }
    }
}

QCoro::Task<void> IphoneRun::runFrom(Micros offset) {
    const auto keep = shared_from_this();
    if (!ticket_.current() || !phone_) co_return;
    if (!host_.state().timeline || !host_.state().device) co_return;
    const RunTicket child = children_.next();
    // What held the phone so far (the last cycle's child, the paused point) holds it until the
    // new child is there: from iOS 17 the phone falls back to its real position in between.
    struct Outgoing {
        IphoneRun* run;
        QPointer<IphoneHolder> child;
        ~Outgoing() {
            if (child) run->retire(child);
        }
    } outgoing{this, std::exchange(outgoing_, nullptr)};
    const std::shared_ptr<const route_core::Timeline> timeline = host_.state().timeline.pointer();

    startInstant_ = tools_.clock.now() - offset;
    host_.setState(
        host_.state().withStatus(DesktopPlaybackStatus::playing).withElapsed(offset).withError(std::nullopt));
    tick();

    const auto& samples = timeline->samples();
    const std::size_t first = static_cast<std::size_t>(std::max(0, host_.state().index));
    const Micros trackLength = first < samples.size() ? samples.back().offset - samples[first].offset : Micros(0);
    std::shared_ptr<TimedGpxFile> track;
    try {
        const QString name = host_.state().route ? host_.state().route->name : QStringLiteral("Vepra");
        track = TimedGpxFile::write(*timeline, static_cast<std::size_t>(host_.state().index), name, tools_.wallClock());
    } catch (...) {
        reportCurrent(kPlaybackArea);
        host_.fail(failures::couldNotWriteTrack(foundation::describeException(std::current_exception())));
        co_return;
    }

    killed_ = false;
    IphonePlayRequest request;
    request.gpxPath = track->path();
    request.track = track;
    request.timeline = timeline;
    request.first = first;
    request.startOffset = offset;
    request.trackLength = trackLength;
    request.clock = &tools_.clock;
    IphoneSession::Started started;
    try {
        auto starting = phone_->play(std::move(request), child);
        started = co_await std::move(starting);
    } catch (...) {
        if (!ticket_.ownerAlive()) co_return;
        reportCurrent(kPlaybackArea);
        if (!child.current()) co_return;
        host_.fail(failures::couldNotStartPmd3(reasonOf(std::current_exception())));
        co_return;
    }
    if (!child.current()) {
        // Stopped, paused or replaced while it started: the session dropped what it started.
        if (started.holder) retire(started.holder);
        co_return;
    }
    if (started.failure) {
        host_.fail(*started.failure);
        co_return;
    }
    IphoneHolder* made = started.holder;
    if (!made) co_return;
    if (host_.state().status != DesktopPlaybackStatus::playing) {
        retire(made);
        co_return;
    }
    child_ = made;
    connect(made, &IphoneHolder::ended, this, [this, made](const IphoneHolderEnd& end) { onExit(made, end); });
    if (const std::optional<IphoneHolderEnd> end = made->end()) {
        onExit(made, *end);
        if (child_ != made) co_return;
    }
    timer_ = tools_.scheduler.every(std::chrono::seconds(1), [this] { tick(); });
    if (QPointer<IphoneHolder> old = std::exchange(outgoing.child, nullptr)) handOver(made, old);
}

void IphoneRun::handOver(IphoneHolder* incoming, QPointer<IphoneHolder> outgoing) {
    // The new child speaks once it reaches the phone (its first point logged, the helper's
    // answer, or its end).
    const auto done = [this, outgoing] {
        if (outgoing) retire(outgoing);
    };
    if (incoming->hasSpoken()) {
        done();
        return;
    }
    connect(incoming, &IphoneHolder::spoke, outgoing, done, Qt::SingleShotConnection);
    QTimer::singleShot(kHandOver, outgoing, done);
}

void IphoneRun::restartFrom(Micros offset) { runDetached(runFrom(offset), kPlaybackArea); }

void IphoneRun::tick() {
    if (!ticket_.current()) return;
    // A watcher of the state may end the run while this runs.
    const auto keep = shared_from_this();
    const DesktopPlaybackState& now = host_.state();
    if (!now.timeline || !startInstant_ || now.status != DesktopPlaybackStatus::playing) return;
    const route_core::Timeline& timeline = *now.timeline;
    const Micros elapsed = tools_.clock.now() - *startInstant_;

    if (reachedEnd(timeline, elapsed)) {
        DesktopPlaybackState next = now;
        next.status = DesktopPlaybackStatus::finished;
        const auto& samples = timeline.samples();
        next.elapsed = samples.empty() ? elapsed : samples.back().offset;
        next.index = samples.empty() ? 0 : static_cast<int>(samples.size()) - 1;
        host_.setState(std::move(next));
        timer_.reset();
        return;
    }

    // From iOS 17 the tool keeps playing its last point instead of ending; the tick ends each
    // cycle's child and goes on as after a clean exit.
    if (timeline.repeat() != PlaybackRepeat::once && now.device && now.device->isIos17OrLater() && child_ &&
        elapsed >= nextCycleStart(timeline, child_->request().startOffset)) {
        const Micros next = nextCycleStart(timeline, child_->request().startOffset);
        outgoing_ = detachChild();
        host_.setState(host_.state().withIndex(0));
        restartFrom(next);
        return;
    }

    const int index = static_cast<int>(sampleIndexAt(timeline, cyclePosition(timeline, elapsed)));
    if (child_ && child_->behindBy(kFallenBehind)) {
        // From iOS 17 the late child holds the phone until the new one is there; before, the
        // phone keeps its last point by itself.
        if (now.device && now.device->isIos17OrLater()) {
            outgoing_ = detachChild();
        } else {
            killProcess();
        }
        host_.setState(host_.state().withElapsed(elapsed).withIndex(index));
        restartFrom(elapsed);
        return;
    }
    host_.setState(now.withElapsed(elapsed).withIndex(index));
}

void IphoneRun::onExit(IphoneHolder* child, const IphoneHolderEnd& end) {
    const auto keep = shared_from_this();
    if (killed_ || child != child_ || !ticket_.current()) {
        retire(child);
        return;
    }
    child_ = nullptr;
    const std::optional<QString> failure = end.failure;
    const Micros lived = tools_.clock.now() - child->startedAt();
    const Micros startOffset = child->request().startOffset;
    const Micros trackLength = child->request().trackLength;
    retire(child);
    if (failure) {
        const Micros now = tools_.clock.now();
        if (end.lostConnection && host_.state().status == DesktopPlaybackStatus::playing &&
            (!lostRetryAt_ || now - *lostRetryAt_ >= kLostAgain)) {
            // Once more from where the run is now.
            lostRetryAt_ = now;
            tick();
            if (host_.state().status == DesktopPlaybackStatus::playing) restartFrom(host_.state().elapsed);
            return;
        }
        host_.fail(*failure);
        return;
    }
    const DesktopPlaybackState& now = host_.state();
    if (now.status != DesktopPlaybackStatus::playing) return;
    if (lived + kEarlyEnd < trackLength) {
        host_.fail(failures::pmd3EndedBeforeRoutePlayed());
        return;
    }
    if (now.timeline && now.timeline->repeat() != PlaybackRepeat::once) {
        host_.setState(now.withIndex(0));
        const Micros next = nextCycleStart(*host_.state().timeline, startOffset);
        const Micros elapsed = startInstant_ ? tools_.clock.now() - *startInstant_ : next;
        if (elapsed >= next) {
            restartFrom(next);
            return;
        }
        // A cycle never starts before its time, however early the tool let go of the last one.
        const RunTicket waiting = children_.current();
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - elapsed);
        pendingRestart_ = tools_.scheduler.after(wait, [this, waiting, next] {
            if (!waiting.current() || host_.state().status != DesktopPlaybackStatus::playing) return;
            restartFrom(next);
        });
    }
}

void IphoneRun::killProcess() { retire(detachChild()); }

IphoneHolder* IphoneRun::detachChild() {
    killed_ = true;
    children_.next();
    pendingRestart_.reset();
    IphoneHolder* child = child_;
    child_ = nullptr;
    return child;
}

void IphoneRun::retire(IphoneHolder* child) {
    if (!child) return;
    child->disconnect(this);
    if (phone_) {
        phone_->retire(child);
    } else {
        child->retire();
    }
}

void IphoneRun::releaseHold() {
    if (IphoneHolder* hold = hold_) {
        hold_ = nullptr;
        retire(hold);
    }
}

QCoro::Task<void> IphoneRun::pause() {
    const auto keep = shared_from_this();
    tick();
    // From iOS 17 the playing child holds the phone until the set for the paused point does.
    const QPointer<IphoneHolder> playing = detachChild();
    timer_.reset();
    host_.setState(host_.state().withStatus(DesktopPlaybackStatus::paused));
    if (host_.state().device && host_.state().device->isIos17OrLater()) {
        auto holding = holdPausedSample();
        co_await std::move(holding);
    }
    retire(playing);
}

QCoro::Task<void> IphoneRun::holdPausedSample(bool retry) {
    // From iOS 17 the phone keeps a simulated position only while something holds it, so the
    // paused point is set and held until resume or stop.
    const auto keep = shared_from_this();
    const auto sample = host_.state().sample();
    if (!sample || !host_.state().device || !phone_) co_return;
    if (!retry) holdRetried_ = false;
    const RunTicket child = children_.current();
    releaseHold();
    IphoneSession::Started started;
    try {
        auto setting = phone_->holdPoint(samplePosition(*sample), child, tools_.clock);
        started = co_await std::move(setting);
    } catch (...) {
        if (ticket_.ownerAlive()) reportCurrent(kPlaybackArea);
        co_return;
    }
    IphoneHolder* hold = started.holder;
    if (!child.current() || host_.state().status != DesktopPlaybackStatus::paused) {
        retire(hold);
        co_return;
    }
    if (started.failure) {
        host_.fail(*started.failure);
        co_return;
    }
    if (!hold) co_return;
    releaseHold();
    hold_ = hold;
    if (hold->hasEnded()) co_return;
    connect(hold, &IphoneHolder::ended, this, [this, hold](const IphoneHolderEnd& end) { onHoldExit(hold, end); });
}

void IphoneRun::onHoldExit(IphoneHolder* hold, const IphoneHolderEnd& end) {
    if (hold != hold_ || !ticket_.current() || host_.state().status != DesktopPlaybackStatus::paused) return;
    const auto keep = shared_from_this();
    hold_ = nullptr;
    retire(hold);
    if (end.lostConnection && !holdRetried_) {
        holdRetried_ = true;
        runDetached(holdPausedSample(true), kPlaybackArea);
        return;
    }
    host_.fail(end.text);
}

QCoro::Task<void> IphoneRun::resume() {
    const auto keep = shared_from_this();
    // The held point goes only once the new child is there.
    outgoing_ = std::exchange(hold_, nullptr);
    auto running = runFrom(host_.state().elapsed);
    co_await std::move(running);
}

QCoro::Task<std::optional<QString>> IphoneRun::sendDetour(route_core::DetourPtr, route_core::DetourLeave) {
    // The desktop plays the detour itself: nothing to hand over.
    co_return std::nullopt;
}

QCoro::Task<void> IphoneRun::followDetour() {
    const auto keep = shared_from_this();
    // A paused run only has its timeline replaced; resume plays the new one.
    if (host_.state().status != DesktopPlaybackStatus::playing) co_return;
    tick();
    killProcess();
    co_await runFrom(host_.state().elapsed);
}

void IphoneRun::stopTimer() { timer_.reset(); }

void IphoneRun::release() {
    timer_.reset();
    pendingRestart_.reset();
    if (IphoneHolder* outgoing = std::exchange(outgoing_, nullptr)) retire(outgoing);
    killProcess();
    releaseHold();
}

QCoro::Task<void> IphoneRun::stop() {
    const auto keep = shared_from_this();
    const std::optional<Device> device = host_.state().device;
    // A run that ended in finished or error still has the phone's position to give back.
    const bool ran = host_.state().status != DesktopPlaybackStatus::idle;
    release();
    if (!device || device->platform != DevicePlatform::ios || !ran || !phone_) co_return;
    try {
        const QPointer<IphoneSession> phone = phone_;
        auto clearing = phone->clearLocation();
        const std::optional<QString> failure = co_await std::move(clearing);
        // The stop completes all the same; what the tool said is kept for the report.
        if (failure) throw ToolFailure(failures::couldNotClearLocation(*failure));
    } catch (...) {
        if (ticket_.ownerAlive()) reportCurrent(kPlaybackArea);
    }
}

}  // namespace vepra
