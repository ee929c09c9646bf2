#include "features/playback/application/iphone_run.h"

#include "failures/phone_failures.h"
#include "failures/playback_failures.h"
#include "features/common/application/detached_task.h"
#include "features/phone/application/iphone_session.h"
#include "features/phone/data/tool_failure.h"
#include "features/playback/data/timed_gpx_file.h"
#include "features/playback/domain/playback_timing.h"
#include "features/playback/domain/run_timeline.h"
#include "features/toolchain/data/pmd3_connection.h"
#include "features/toolchain/data/process_runner.h"
#include "features/toolchain/data/tool_log.h"
#include "foundation/core/errors.h"
#include "foundation/events/app_errors.h"

#include <QRegularExpression>
#include <QTimer>

#include <exception>

namespace vepra {

using foundation::Micros;
using route_core::PlaybackRepeat;
using foundation::reportCurrent;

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
// The longest line of the tool's output that is read for its points.
constexpr int kMaxLine = 4096;

// What an ended child said, or its exit code when it said nothing.
QString endText(int exitCode, const ToolLog& log) {
    QString text = pmd3Failure(exitCode, log).value_or(log.summary());
    return text.isEmpty() ? failures::pmd3ExitedWith(exitCode) : text;
}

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

// One child process of the run with what it needs while it runs: the track folder it reads, when
// it started, how long its track lasts, what it has logged so far and how far it has come.
class PlayChild : public QObject {
public:
    // What the child plays: the timeline's samples from `first` on.
    struct Track {
        std::unique_ptr<TimedGpxFile> file;
        std::shared_ptr<const route_core::Timeline> timeline;
        std::size_t first = 0;
    };

    PlayChild(std::unique_ptr<RunningProcess> process, Track track, Micros startOffset, Micros startedAt,
              Micros trackLength, const MonotonicClock& clock, QObject* parent)
        : QObject(parent),
          track_(std::move(track)),
          process_(std::move(process)),
          startOffset_(startOffset),
          startedAt_(startedAt),
          trackLength_(trackLength),
          clock_(clock) {
        process_->setParent(nullptr);
        connect(process_.get(), &RunningProcess::standardError, this, [this](const QByteArray& data) {
            log_.append(data);
            countPoints(data);
        });
    }

    RunningProcess& process() { return *process_; }
    bool hasExited() const { return process_->hasExited(); }
    // Since the run's start, where the child's track began.
    Micros startOffset() const { return startOffset_; }
    // On the run's monotonic clock.
    Micros startedAt() const { return startedAt_; }
    Micros trackLength() const { return trackLength_; }
    ToolLog& log() { return log_; }

    // Whether the tool is more than `limit` behind its own track: the point after the last one
    // it set is that much overdue, counted from when it set the first (its start-up is not its
    // pace).
    bool behindBy(Micros limit) const {
        if (pointsSet_ == 0 || !track_.timeline) return false;
        const auto& samples = track_.timeline->samples();
        const std::size_t next = track_.first + pointsSet_;
        if (next >= samples.size()) return false;
        const Micros due = firstPointAt_ + (samples[next].offset - samples[track_.first].offset);
        return clock_.now() > due + limit;
    }

private:
    // The tool logs one "set location to <latitude> <longitude>" record for each point it sets
    // (location_simulation_base.py).
    void countPoints(const QByteArray& data) {
        partial_.append(data);
        qsizetype start = 0;
        for (qsizetype end = partial_.indexOf('\n'); end >= 0; end = partial_.indexOf('\n', start)) {
            const QByteArrayView line = QByteArrayView(partial_).sliced(start, end - start);
            start = end + 1;
            if (isPointSet(line)) {
                if (pointsSet_ == 0) firstPointAt_ = clock_.now();
                ++pointsSet_;
            }
        }
        partial_.remove(0, start);
        if (partial_.size() > kMaxLine) partial_.clear();
    }

    static bool isPointSet(QByteArrayView line) {
        static const QRegularExpression pattern(
            QStringLiteral(" INFO set location to [-+]?[0-9.]+(e[-+]?[0-9]+)? [-+]?[0-9.]+(e[-+]?[0-9]+)?\\s*$"),
            QRegularExpression::CaseInsensitiveOption);
        return line.contains(" set location to ") && pattern.match(QString::fromUtf8(line)).hasMatch();
    }

    // Declared first so that it is removed after the process object is gone.
    Track track_;
    std::unique_ptr<RunningProcess> process_;
    Micros startOffset_;
    Micros startedAt_;
    Micros trackLength_;
    const MonotonicClock& clock_;
    ToolLog log_;
    QByteArray partial_;
    std::size_t pointsSet_ = 0;
    Micros firstPointAt_{0};
};

IphoneRun::IphoneRun(PlaybackRunHost& host, RunTicket ticket, Tools tools)
    : host_(host), ticket_(ticket), children_(ticket), tools_(std::move(tools)) {}

// Children still here go with the run, and their processes with them.
IphoneRun::~IphoneRun() = default;

QCoro::Task<void> IphoneRun::start() {
    const auto keep = shared_from_this();
    if (!ticket_.current() || !host_.state().device) co_return;
    // The developer commands need the disk image, which every restart of the phone unmounts.
    std::optional<QString> failure;
    try {
        auto mounting = tools_.phone.mountImage();
        failure = co_await std::move(mounting);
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
    if (const QPointer<PlayChild> started = child_) {
        auto speaking = started->process().waitForSpeech(kHandOver);
        co_await std::move(speaking);
        // It logged a failure, which it only does as it gives up (and exits 0).
        if (started && started == child_ && ticket_.current()) {
            if (const std::optional<QString> gaveUp = started->log().errorText()) {
                killProcess();
                host_.fail(*gaveUp);
            }
        }
    }
}

QCoro::Task<void> IphoneRun::runFrom(Micros offset) {
    const auto keep = shared_from_this();
    if (!ticket_.current()) co_return;
    if (!host_.state().timeline || !host_.state().device) co_return;
    const RunTicket child = children_.next();
    // What held the phone so far (the last cycle's child, the paused point) holds it until the
    // new child is there: from iOS 17 the phone falls back to its real position in between.
    struct Outgoing {
        IphoneRun* run;
        QPointer<PlayChild> child;
        ~Outgoing() {
            if (child) run->retire(child);
        }
    } outgoing{this, std::exchange(outgoing_, nullptr)};
    const std::shared_ptr<const route_core::Timeline> timeline = host_.state().timeline.pointer();

    startInstant_ = tools_.clock.now() - offset;
    host_.setState(host_.state().withStatus(DesktopPlaybackStatus::playing).withElapsed(offset).withError(std::nullopt));
    tick();

    const auto& samples = timeline->samples();
    const std::size_t first = static_cast<std::size_t>(std::max(0, host_.state().index));
    const Micros trackLength =
        first < samples.size() ? samples.back().offset - samples[first].offset : Micros(0);
    std::unique_ptr<TimedGpxFile> track;
    try {
        const QString name = host_.state().route ? host_.state().route->name : QStringLiteral("Vepra");
        track = TimedGpxFile::write(*timeline, static_cast<std::size_t>(host_.state().index), name, tools_.wallClock());
    } catch (...) {
        reportCurrent(kPlaybackArea);
        host_.fail(failures::couldNotWriteTrack(foundation::describeException(std::current_exception())));
        co_return;
    }

    killed_ = false;
    std::unique_ptr<RunningProcess> process;
    try {
        auto starting = tools_.phone.startPlay(track->path());
        process = co_await std::move(starting);
    } catch (...) {
        if (!ticket_.ownerAlive()) co_return;
        reportCurrent(kPlaybackArea);
        if (!child.current()) co_return;
        host_.fail(failures::couldNotStartPmd3(reasonOf(std::current_exception())));
        co_return;
    }

    PlayChild::Track played{std::move(track), timeline, first};
    auto* made =
        new PlayChild(std::move(process), std::move(played), offset, tools_.clock.now(), trackLength, tools_.clock, this);
    if (!child.current() || host_.state().status != DesktopPlaybackStatus::playing) {
        // Stopped, paused or replaced while it started.
        retire(made);
        co_return;
    }
    child_ = made;
    connect(&made->process(), &RunningProcess::exited, this, [this, made](int code) { onExit(made, code); });
    if (made->hasExited()) {
        onExit(made, *made->process().exitCode());
        if (child_ != made) co_return;
    }
    timer_ = tools_.scheduler.every(std::chrono::seconds(1), [this] { tick(); });
    if (QPointer<PlayChild> old = std::exchange(outgoing.child, nullptr)) handOver(made, old);
}

void IphoneRun::handOver(PlayChild* incoming, QPointer<PlayChild> outgoing) {
    // The new child speaks once it reaches the phone (its first point logged, or its end).
    const auto done = [this, outgoing] {
        if (outgoing) retire(outgoing);
    };
    connect(&incoming->process(), &RunningProcess::spoke, outgoing, done, Qt::SingleShotConnection);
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
        elapsed >= nextCycleStart(timeline, child_->startOffset())) {
        const Micros next = nextCycleStart(timeline, child_->startOffset());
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

void IphoneRun::onExit(PlayChild* child, int exitCode) {
    const auto keep = shared_from_this();
    if (killed_ || child != child_ || !ticket_.current()) {
        retire(child);
        return;
    }
    child_ = nullptr;
    child->log().finish();
    // The tool logs the failures it knows and still exits 0.
    const std::optional<QString> failure = pmd3Failure(exitCode, child->log());
    const Micros lived = tools_.clock.now() - child->startedAt();
    const Micros startOffset = child->startOffset();
    const Micros trackLength = child->trackLength();
    retire(child);
    if (failure) {
        const Micros now = tools_.clock.now();
        if (pmd3LostConnection(*failure) && host_.state().status == DesktopPlaybackStatus::playing &&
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

PlayChild* IphoneRun::detachChild() {
    killed_ = true;
    children_.next();
    pendingRestart_.reset();
    PlayChild* child = child_;
    child_ = nullptr;
    return child;
}

void IphoneRun::retire(PlayChild* child) {
    if (!child) return;
    child->disconnect(this);
    child->process().disconnect(this);
    if (child->hasExited()) {
        child->deleteLater();
        return;
    }
    connect(&child->process(), &RunningProcess::exited, child, [child] { child->deleteLater(); });
    child->process().kill();
}

void IphoneRun::releaseHold() {
    if (PlayChild* hold = hold_) {
        hold_ = nullptr;
        retire(hold);
    }
}

QCoro::Task<void> IphoneRun::pause() {
    const auto keep = shared_from_this();
    tick();
    // From iOS 17 the playing child holds the phone until the set for the paused point does.
    const QPointer<PlayChild> playing = detachChild();
    timer_.reset();
    host_.setState(host_.state().withStatus(DesktopPlaybackStatus::paused));
    if (host_.state().device && host_.state().device->isIos17OrLater()) {
        auto holding = holdPausedSample();
        co_await std::move(holding);
    }
    retire(playing);
}

QCoro::Task<void> IphoneRun::holdPausedSample(bool retry) {
    // From iOS 17 the phone keeps a simulated position only while a tool process holds it, so
    // the paused point is set and held until resume or stop.
    const auto keep = shared_from_this();
    const auto sample = host_.state().sample();
    if (!sample || !host_.state().device) co_return;
    if (!retry) holdRetried_ = false;
    const RunTicket child = children_.current();
    const Micros elapsed = host_.state().elapsed;
    releaseHold();
    std::unique_ptr<RunningProcess> process;
    try {
        auto setting = tools_.phone.startSet(samplePosition(*sample));
        process = co_await std::move(setting);
    } catch (...) {
        if (ticket_.ownerAlive()) reportCurrent(kPlaybackArea);
        co_return;
    }
    auto* hold = new PlayChild(std::move(process), {}, elapsed, tools_.clock.now(), Micros(0), tools_.clock, this);
    if (!child.current() || host_.state().status != DesktopPlaybackStatus::paused) {
        retire(hold);
        co_return;
    }
    releaseHold();
    hold_ = hold;
    if (hold->hasExited()) co_return;
    connect(&hold->process(), &RunningProcess::exited, this, [this, hold](int code) { onHoldExit(hold, code); });
}

void IphoneRun::onHoldExit(PlayChild* hold, int exitCode) {
    if (hold != hold_ || !ticket_.current() || host_.state().status != DesktopPlaybackStatus::paused) return;
    const auto keep = shared_from_this();
    hold_ = nullptr;
    hold->log().finish();
    const QString failure = endText(exitCode, hold->log());
    retire(hold);
    if (pmd3LostConnection(failure) && !holdRetried_) {
        holdRetried_ = true;
        runDetached(holdPausedSample(true), kPlaybackArea);
        return;
    }
    host_.fail(failure);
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
    if (PlayChild* outgoing = std::exchange(outgoing_, nullptr)) retire(outgoing);
    killProcess();
    releaseHold();
}

QCoro::Task<void> IphoneRun::stop() {
    const auto keep = shared_from_this();
    const std::optional<Device> device = host_.state().device;
    // A run that ended in finished or error still has the phone's position to give back.
    const bool ran = host_.state().status != DesktopPlaybackStatus::idle;
    release();
    if (!device || device->platform != DevicePlatform::ios || !ran) co_return;
    try {
        auto clearing = tools_.phone.clearLocation();
        const std::optional<QString> failure = co_await std::move(clearing);
        // The stop completes all the same; what the tool said is kept for the report.
        if (failure) throw ToolFailure(failures::couldNotClearLocation(*failure));
    } catch (...) {
        if (ticket_.ownerAlive()) reportCurrent(kPlaybackArea);
    }
}

}  // namespace vepra
