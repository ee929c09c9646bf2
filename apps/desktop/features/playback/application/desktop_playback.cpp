#include "features/playback/application/desktop_playback.h"

#include "features/common/application/common_providers.h"
#include "features/common/application/detached_task.h"
#include "features/playback/application/place_hold_access.h"
#include "features/playback/data/android_driver.h"
#include "features/playback/data/companion_api.h"
#include "features/playback/data/iphone_driver.h"
#include "features/playback/data/timed_gpx_file.h"
#include "features/playback/domain/playback_timing.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/application/routes_providers.h"
#include "features/toolchain/data/process_runner.h"
#include "foundation/core/errors.h"
#include "foundation/core/number_text.h"
#include "route_core/events/app_errors.h"
#include "route_core/events/app_events.h"
#include "route_core/geo/geodesy.h"
#include "route_core/scenario/scenario_applier.h"
#include "route_core/timeline/timeline_generator.h"

#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrent>
#include <QCoro/QCoroFuture>

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(lcPlayback, "vepra.playback")

namespace vepra {

using route_core::AppErrors;
using route_core::Micros;
using route_core::PlaybackRepeat;

namespace {

const QString kArea = QStringLiteral("playback");

bool isIos(const Device& device) { return device.platform == DevicePlatform::ios; }

QString errorText(const std::exception_ptr& error) { return route_core::describeException(error); }

QCoro::Task<void> closeQuietly(AndroidDriver& driver, std::shared_ptr<AndroidLink> link) {
    try {
        co_await driver.disconnect(std::move(link));
    } catch (...) {
    }
}

route_core::GeoPoint positionOf(const route_core::TimelineSample& sample) {
    route_core::GeoPoint p;
    p.lat = sample.lat;
    p.lng = sample.lng;
    return p;
}

}  // namespace

// One child process of the player with what it needs while it runs: the track folder it reads
// and the error output it has written so far.
class PlayChild : public QObject {
public:
    PlayChild(std::unique_ptr<RunningProcess> process, std::unique_ptr<TimedGpxFile> track, Micros startOffset,
              QObject* parent)
        : QObject(parent), track_(std::move(track)), process_(std::move(process)), startOffset_(startOffset) {
        process_->setParent(nullptr);
        connect(process_.get(), &RunningProcess::standardError, this,
                [this](const QByteArray& data) { errors_.append(data); });
    }

    RunningProcess& process() { return *process_; }
    bool hasExited() const { return process_->hasExited(); }
    // Since the run's start, where the child's track began.
    Micros startOffset() const { return startOffset_; }
    QString errorText() const { return QString::fromUtf8(errors_).trimmed(); }

private:
    // Declared first so that it is removed after the process object is gone.
    std::unique_ptr<TimedGpxFile> track_;
    std::unique_ptr<RunningProcess> process_;
    Micros startOffset_;
    QByteArray errors_;
};

DesktopPlayback::DesktopPlayback(ProviderContainer& container, IphoneDriver& iphone, AndroidDriver& android,
                                 Scheduler& scheduler, const MonotonicClock& clock, route_core::Clock wallClock,
                                 QObject* parent)
    : StateNotifier(DesktopPlaybackState{}, parent),
      container_(container),
      iphone_(iphone),
      android_(android),
      scheduler_(scheduler),
      clock_(clock),
      wallClock_(std::move(wallClock)) {}

DesktopPlayback::~DesktopPlayback() { teardown(); }

QCoro::Task<DesktopPlayback::Built> DesktopPlayback::build(route_core::GeoRoute route, DesktopSettings settings,
                                                           bool ios) {
    struct Outcome {
        std::optional<Built> built;
        std::exception_ptr error;
    };
    // The worker catches everything itself, so no exception has to cross QtConcurrent.
    auto work = [route = std::move(route), settings = std::move(settings), ios]() {
        Outcome out;
        try {
            route_core::TimelineOptions options;
            options.speed = settings.speed;
            options.repeat = settings.repeat;
            const route_core::Timeline plain = route_core::TimelineGenerator().generate(route, options);
            route_core::Timeline played =
                route_core::ScenarioApplier(route_core::ScenarioApplier::kPlayerSeed).apply(plain, route, settings.scenarios, ios);
            // Measured on the samples before the effects moved them, so jitter and teleports
            // leave the progress alone.
            std::vector<double> cumulative{0.0};
            const auto& samples = plain.samples();
            cumulative.reserve(std::max<std::size_t>(samples.size(), 1));
            for (std::size_t i = 1; i < samples.size(); ++i) {
                cumulative.push_back(cumulative.back() +
                                     route_core::distanceBetween(positionOf(samples[i - 1]), positionOf(samples[i])));
            }
            out.built = Built{std::move(cumulative), std::move(played)};
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    };
    QFuture<Outcome> future = QtConcurrent::run(std::move(work));
    Outcome outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.built);
}

QCoro::Task<DesktopSettings> DesktopPlayback::currentSettings() {
    // The settings as the active route has them once its stored ones are read, not the
    // defaults shown while they load.
    co_return co_await container_.read(desktopPlayerSettingsProvider).settled();
}

QCoro::Task<void> DesktopPlayback::play(Device device, route_core::GeoRoute route,
                                        std::optional<route_core::SavedRoute> saved) {
    QPointer<DesktopPlayback> self(this);
    try {
        route_core::AppEvents::log(route_core::AppEvent::playbackStarted);
        co_await stop();
        if (!self) co_return;
        const std::uint64_t run = ++run_;

        co_await container_.read(placeHoldAccessProvider).forget();
        if (!self || run_ != run) co_return;

        const DesktopSettings settings = co_await currentSettings();
        if (!self || run_ != run) co_return;

        std::shared_ptr<const route_core::DetouredRoute> detoured;
        if (settings.detour) detoured = route_core::applyDetour(route, settings.detour);
        if (saved) container_.read(selectedRouteProvider).setState(saved->id);

        DesktopPlaybackState starting;
        starting.status = DesktopPlaybackStatus::starting;
        starting.device = device;
        if (saved) starting.routeId = saved->id;
        starting.route = detoured ? detoured->route : route;
        starting.detour = detoured;
        setState(std::move(starting));

        // A live detour taken while this builds replaces the route; build again for that one,
        // so the run starts on the route it now has.
        for (;;) {
            const route_core::GeoRoute target = *state().route;
            Built built;
            try {
                built = co_await build(target, settings, isIos(device));
            } catch (...) {
                if (!self || run_ != run) co_return;
                AppErrors::report(std::current_exception(), std::nullopt, kArea);
                fail(QStringLiteral("Could not build the timeline: ") +
                     route_core::describeException(std::current_exception()));
                co_return;
            }
            if (!self || run_ != run || !state().route) co_return;
            if (*state().route != target) continue;
            DesktopPlaybackState next = state();
            next.timeline = std::move(built.timeline);
            next.cumulativeMeters = std::move(built.cumulative);
            setState(std::move(next));
            break;
        }

        if (device.platform != DevicePlatform::android) {
            co_await runFrom(Micros(0));
        } else if (!saved) {
            fail(QStringLiteral("Pick a saved route to play on Android"));
        } else {
            co_await playAndroid(device, *saved, settings);
        }
    } catch (...) {
        // Whatever else went wrong ends the run visibly instead of leaving it starting.
        if (!self) co_return;
        AppErrors::report(std::current_exception(), std::nullopt, kArea);
        fail(route_core::describeException(std::current_exception()));
    }
}

QCoro::Task<void> DesktopPlayback::playAndroid(Device device, route_core::SavedRoute saved, DesktopSettings settings) {
    QPointer<DesktopPlayback> self(this);
    const std::uint64_t run = run_;
    const auto talkFailure = [&device](const std::exception_ptr& error) {
        return QStringLiteral("Could not talk to ") + device.name + QStringLiteral(": ") + errorText(error);
    };

    std::shared_ptr<AndroidLink> link;
    try {
        link = co_await android_.connect(device);
    } catch (const AndroidLinkException& e) {
        if (!self || run_ != run) co_return;
        AppErrors::report(std::current_exception(), std::nullopt, kArea);
        fail(e.message());
        co_return;
    } catch (...) {
        if (!self || run_ != run) co_return;
        AppErrors::report(std::current_exception(), std::nullopt, kArea);
        fail(talkFailure(std::current_exception()));
        co_return;
    }
    if (!self) co_return;
    if (run_ != run) {
        // Stopped or replaced while the link opened: its forward must not stay behind.
        closeLink(link);
        co_return;
    }
    androidLink_ = link;

    QByteArray source;
    try {
        source = co_await container_.read(routeRepositoryProvider).bytes(saved);
    } catch (...) {
        // A stored file that is gone ends the start visibly instead of leaving it starting.
        if (!self || run_ != run || androidLink_ != link) co_return;
        AppErrors::report(std::current_exception(), std::nullopt, kArea);
        disconnect();
        fail(QStringLiteral("Could not read the saved route: ") + errorText(std::current_exception()));
        co_return;
    }
    if (!self || run_ != run || androidLink_ != link) co_return;

    route_core::ControlCallResult answer;
    try {
        answer = co_await link->client().call(QStringLiteral("POST"), QStringLiteral("/play"),
                                              companion::playBody(saved, source, settings));
    } catch (...) {
        if (!self || run_ != run || androidLink_ != link) co_return;
        AppErrors::report(std::current_exception(), std::nullopt, kArea);
        disconnect();
        fail(talkFailure(std::current_exception()));
        co_return;
    }
    if (!self || run_ != run || androidLink_ != link) co_return;
    if (const auto refusal = companion::refusalOf(answer)) {
        disconnect();
        fail(companion::withMockAppHint(*refusal));
        co_return;
    }
    setState(state().withStatus(DesktopPlaybackStatus::playing));
    startPollTimer();
}

void DesktopPlayback::startPollTimer() {
    timer_ = scheduler_.every(std::chrono::seconds(1), [this] { runDetached(pollAndroid(), kArea); });
}

QCoro::Task<void> DesktopPlayback::pollAndroid() {
    if (!androidLink_ || pollBusy_) co_return;
    QPointer<DesktopPlayback> self(this);
    pollBusy_ = true;
    const std::shared_ptr<AndroidLink> link = androidLink_;

    route_core::ControlCallResult answer;
    try {
        answer = co_await link->client().call(QStringLiteral("GET"), QStringLiteral("/state"));
    } catch (...) {
        if (!self) co_return;
        pollBusy_ = false;
        if (androidLink_ != link) co_return;
        AppErrors::report(std::current_exception(), std::nullopt, kArea);
        fail(QStringLiteral("Lost the phone: ") + errorText(std::current_exception()) +
             QStringLiteral(". Check the USB cable and adb."));
        disconnect();
        co_return;
    }
    if (!self) co_return;
    pollBusy_ = false;
    if (androidLink_ != link) co_return;

    companion::PhoneState phone;
    try {
        phone = companion::readState(answer.json);
    } catch (...) {
        // A state whose numbers are not numbers tells nothing; the next poll asks again.
        AppErrors::report(std::current_exception(), std::nullopt, kArea);
        co_return;
    }

    if (phone.status == DesktopPlaybackStatus::idle) {
        ++run_;
        teardown();
        startInstant_.reset();
        setState(DesktopPlaybackState{});
        co_return;
    }

    const Micros cycle = state().timeline ? state().timeline->cycleDuration() : Micros(0);
    const Micros elapsed =
        cycle * phone.cycle +
        std::chrono::duration_cast<Micros>(std::chrono::milliseconds(route_core::roundHalfAway(phone.elapsedSeconds * 1000)));
    const std::int64_t index = phone.index.value_or(state().index);
    const int clampedIndex = static_cast<int>(std::clamp<std::int64_t>(index, std::numeric_limits<int>::min(),
                                                                       std::numeric_limits<int>::max()));
    setState(state().withStatus(phone.status).withElapsed(elapsed).withIndex(clampedIndex).withError(phone.error));
}

QCoro::Task<void> DesktopPlayback::androidCommand(QString path, DesktopPlaybackStatus statusToSet) {
    if (!androidLink_) co_return;
    QPointer<DesktopPlayback> self(this);
    const std::uint64_t run = run_;
    const std::shared_ptr<AndroidLink> link = androidLink_;
    route_core::ControlCallResult answer;
    try {
        answer = co_await link->client().call(QStringLiteral("POST"), path);
    } catch (...) {
        if (!self || run_ != run || androidLink_ != link) co_return;
        AppErrors::report(std::current_exception(), std::nullopt, kArea);
        fail(QStringLiteral("Lost the phone: ") + errorText(std::current_exception()));
        co_return;
    }
    // An answer for a run that was stopped or replaced meanwhile changes nothing.
    if (!self || run_ != run || androidLink_ != link) co_return;
    if (const auto refusal = companion::refusalOf(answer)) {
        fail(companion::withMockAppHint(*refusal));
        co_return;
    }
    setState(state().withStatus(statusToSet));
}

void DesktopPlayback::closeLink(std::shared_ptr<AndroidLink> link) {
    if (link) runDetached(closeQuietly(android_, std::move(link)), kArea);
}

QCoro::Task<void> DesktopPlayback::runFrom(Micros offset) {
    QPointer<DesktopPlayback> self(this);
    if (!state().timeline || !state().device) co_return;
    const std::uint64_t run = run_;
    const std::uint64_t generation = ++childGeneration_;
    const route_core::Timeline timeline = *state().timeline;
    const Device device = *state().device;

    startInstant_ = clock_.now() - offset;
    setState(state().withStatus(DesktopPlaybackStatus::playing).withElapsed(offset).withError(std::nullopt));
    tick();

    std::unique_ptr<TimedGpxFile> track;
    try {
        const QString name = state().route ? state().route->name : QStringLiteral("Vepra");
        track = TimedGpxFile::write(timeline, static_cast<std::size_t>(state().index), name, wallClock_());
    } catch (...) {
        AppErrors::report(std::current_exception(), std::nullopt, kArea);
        fail(QStringLiteral("Could not write the track for pymobiledevice3: ") +
             route_core::describeException(std::current_exception()));
        co_return;
    }

    killed_ = false;
    std::unique_ptr<RunningProcess> process;
    try {
        process = co_await iphone_.playGpx(device, track->path());
    } catch (...) {
        if (!self) co_return;
        AppErrors::report(std::current_exception(), std::nullopt, kArea);
        if (run_ != run || childGeneration_ != generation) co_return;
        QString reason;
        try {
            throw;
        } catch (const route_core::Exception& e) {
            reason = e.message();
        } catch (...) {
            reason = route_core::describeException(std::current_exception());
        }
        fail(QStringLiteral("Could not start pymobiledevice3: ") + reason);
        co_return;
    }
    if (!self) co_return;

    auto* child = new PlayChild(std::move(process), std::move(track), offset, this);
    if (run_ != run || childGeneration_ != generation || state().status != DesktopPlaybackStatus::playing) {
        // Stopped, paused or replaced while it started.
        retire(child);
        co_return;
    }
    child_ = child;
    connect(&child->process(), &RunningProcess::exited, this,
            [this, child](int code) { onExit(child, code, child->errorText()); });
    if (child->hasExited()) {
        onExit(child, *child->process().exitCode(), child->errorText());
        if (child_ != child) co_return;
    }
    startTimer();
}

void DesktopPlayback::restartFrom(Micros offset) { runDetached(runFrom(offset), kArea); }

void DesktopPlayback::startTimer() {
    timer_ = scheduler_.every(std::chrono::seconds(1), [this] { tick(); });
}

void DesktopPlayback::tick() {
    const DesktopPlaybackState& now = state();
    if (!now.timeline || !startInstant_ || now.status != DesktopPlaybackStatus::playing) return;
    const route_core::Timeline& timeline = *now.timeline;
    const Micros elapsed = clock_.now() - *startInstant_;

    if (reachedEnd(timeline, elapsed)) {
        DesktopPlaybackState next = now;
        next.status = DesktopPlaybackStatus::finished;
        const auto& samples = timeline.samples();
        next.elapsed = samples.empty() ? elapsed : samples.back().offset;
        next.index = samples.empty() ? 0 : static_cast<int>(samples.size()) - 1;
        setState(std::move(next));
        timer_.reset();
        return;
    }

    // From iOS 17 the tool keeps playing its last point instead of ending; the tick ends each
    // cycle's child and goes on as after a clean exit.
    if (timeline.repeat() != PlaybackRepeat::once && now.device && now.device->isIos17OrLater() && child_ &&
        elapsed >= nextCycleStart(timeline, child_->startOffset())) {
        const Micros next = nextCycleStart(timeline, child_->startOffset());
        killProcess();
        setState(state().withIndex(0));
        restartFrom(next);
        return;
    }

    setState(now.withElapsed(elapsed).withIndex(static_cast<int>(sampleIndexAt(timeline, cyclePosition(timeline, elapsed)))));
}

void DesktopPlayback::onExit(PlayChild* child, int exitCode, const QString& errorText) {
    if (killed_ || child != child_) {
        retire(child);
        return;
    }
    child_ = nullptr;
    retire(child);
    if (exitCode != 0) {
        fail(errorText.isEmpty() ? QStringLiteral("pymobiledevice3 exited with %1").arg(exitCode) : errorText);
        return;
    }
    const DesktopPlaybackState& now = state();
    if (now.timeline && now.timeline->repeat() != PlaybackRepeat::once && now.status == DesktopPlaybackStatus::playing) {
        setState(now.withIndex(0));
        restartFrom(nextCycleStart(*state().timeline, child->startOffset()));
    }
}

void DesktopPlayback::fail(const QString& message) {
    timer_.reset();
    setState(state().withStatus(DesktopPlaybackStatus::error).withError(message));
}

void DesktopPlayback::killProcess() {
    killed_ = true;
    ++childGeneration_;
    if (PlayChild* child = child_) {
        child_ = nullptr;
        retire(child);
    }
}

void DesktopPlayback::retire(PlayChild* child) {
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

void DesktopPlayback::releaseHold() {
    if (PlayChild* hold = hold_) {
        hold_ = nullptr;
        retire(hold);
    }
}

void DesktopPlayback::teardown() {
    timer_.reset();
    killProcess();
    releaseHold();
    disconnect();
}

void DesktopPlayback::disconnect() {
    closeLink(std::exchange(androidLink_, nullptr));
}

QCoro::Task<void> DesktopPlayback::pause() {
    if (state().status != DesktopPlaybackStatus::playing) co_return;
    if (androidLink_) {
        co_await androidCommand(QStringLiteral("/pause"), DesktopPlaybackStatus::paused);
        co_return;
    }
    tick();
    killProcess();
    timer_.reset();
    setState(state().withStatus(DesktopPlaybackStatus::paused));
    if (state().device && state().device->isIos17OrLater()) co_await holdPausedSample();
}

QCoro::Task<void> DesktopPlayback::holdPausedSample() {
    // From iOS 17 the phone keeps a simulated position only while a tool process holds it, so
    // the paused point is set and held until resume or stop.
    QPointer<DesktopPlayback> self(this);
    const auto sample = state().sample();
    if (!sample || !state().device) co_return;
    const std::uint64_t run = run_;
    const std::uint64_t generation = childGeneration_;
    releaseHold();
    std::unique_ptr<RunningProcess> process;
    try {
        process = co_await iphone_.set(*state().device, positionOf(*sample));
    } catch (...) {
        if (self) AppErrors::report(std::current_exception(), std::nullopt, kArea);
        co_return;
    }
    if (!self) co_return;
    auto* hold = new PlayChild(std::move(process), nullptr, state().elapsed, this);
    if (run_ != run || childGeneration_ != generation || state().status != DesktopPlaybackStatus::paused) {
        retire(hold);
        co_return;
    }
    releaseHold();
    hold_ = hold;
}

QCoro::Task<void> DesktopPlayback::resume() {
    if (state().status != DesktopPlaybackStatus::paused) co_return;
    if (androidLink_) {
        co_await androidCommand(QStringLiteral("/resume"), DesktopPlaybackStatus::playing);
        co_return;
    }
    releaseHold();
    co_await runFrom(state().elapsed);
}

QCoro::Task<void> DesktopPlayback::stop() {
    QPointer<DesktopPlayback> self(this);
    const std::uint64_t run = ++run_;
    const std::optional<Device> device = state().device;
    // The link is taken first so that nothing else uses it, and closed only after the phone was
    // told to stop, since the request goes through its forward.
    const std::shared_ptr<AndroidLink> link = std::exchange(androidLink_, nullptr);
    teardown();
    if (link) {
        try {
            co_await link->client().call(QStringLiteral("POST"), QStringLiteral("/stop"));
        } catch (...) {
        }
        if (!self) co_return;
        co_await closeQuietly(android_, link);
        if (!self) co_return;
    }
    if (device && isIos(*device) && state().status != DesktopPlaybackStatus::idle) {
        try {
            co_await iphone_.clear(*device);
        } catch (...) {
            if (self) AppErrors::report(std::current_exception(), std::nullopt, kArea);
        }
        if (!self) co_return;
    }
    // A newer play or stop owns the state now.
    if (run_ != run) co_return;
    startInstant_.reset();
    setState(DesktopPlaybackState{});
}

std::optional<QString> DesktopPlayback::detourRefusal() const {
    const auto& settings = container_.read(desktopPlayerSettingsProvider).state();
    if (settings.repeat == PlaybackRepeat::pingPong) {
        return QStringLiteral("Live detours work with Once and Loop, not Ping-pong");
    }
    return std::nullopt;
}

double DesktopPlayback::metersToStart(const std::shared_ptr<const route_core::Detour>& detour) const {
    if (!state().route || !detour) return 0;
    return route_core::metersToDetourStart(*state().route, detour, state().doneMeters());
}

QCoro::Task<std::optional<QString>> DesktopPlayback::detourNow(std::shared_ptr<const route_core::Detour> detour,
                                                               route_core::DetourLeave leave) {
    QPointer<DesktopPlayback> self(this);
    const auto status = state().status;
    const bool running = status == DesktopPlaybackStatus::playing || status == DesktopPlaybackStatus::paused ||
                         status == DesktopPlaybackStatus::starting;
    if (!running || !state().route || !state().device || !detour) co_return QStringLiteral("Nothing is playing");
    if (auto refusal = detourRefusal()) co_return refusal;

    try {
        const std::uint64_t run = run_;
        const DesktopSettings settings = co_await currentSettings();
        if (!self) co_return QStringLiteral("Nothing is playing");
        if (run_ != run || !state().route || !state().device) co_return QStringLiteral("Nothing is playing");

        const route_core::GeoRoute base = *state().route;
        const auto detoured = route_core::detourLive(base, detour, leave, state().doneMeters());
        if (const std::shared_ptr<AndroidLink> link = androidLink_) {
            // The phone applies the detour itself; the desktop only rebuilds its own timeline.
            route_core::ControlCallResult answer;
            try {
                answer = co_await link->client().call(QStringLiteral("POST"), QStringLiteral("/detour"),
                                                      companion::detourBody(*detour, leave));
            } catch (...) {
                if (self) AppErrors::report(std::current_exception(), std::nullopt, kArea);
                co_return QStringLiteral("Lost the phone: ") + errorText(std::current_exception());
            }
            if (!self) co_return QStringLiteral("Nothing is playing");
            if (const auto refusal = companion::refusalOf(answer)) co_return *refusal;
            if (run_ != run || androidLink_ != link) co_return QStringLiteral("Nothing is playing");
        }

        Built built = co_await build(detoured->route, settings, isIos(*state().device));
        if (!self) co_return QStringLiteral("Nothing is playing");
        // Applied only to the run and the route it was made for.
        if (run_ != run || !state().route) co_return QStringLiteral("Nothing is playing");
        if (*state().route != base) co_return QStringLiteral("The route changed while the detour was prepared");

        DesktopPlaybackState next = state();
        next.route = detoured->route;
        next.timeline = std::move(built.timeline);
        next.cumulativeMeters = std::move(built.cumulative);
        next.detour = detoured;
        setState(std::move(next));

        if (!androidLink_ && state().status == DesktopPlaybackStatus::playing) {
            tick();
            killProcess();
            co_await runFrom(state().elapsed);
        }
        co_return std::nullopt;
    } catch (...) {
        if (self) AppErrors::report(std::current_exception(), std::nullopt, kArea);
        co_return QStringLiteral("Could not apply the detour: ") + route_core::describeException(std::current_exception());
    }
}

const Provider<DesktopPlayback> desktopPlaybackProvider{
    QStringLiteral("desktopPlaybackProvider"), [](ProviderContainer& c) -> std::unique_ptr<DesktopPlayback> {
        return std::make_unique<DesktopPlayback>(c, c.read(iphoneDriverProvider), c.read(androidDriverProvider),
                                                 c.read(schedulerProvider), c.read(monotonicClockProvider));
    }};

}  // namespace vepra
