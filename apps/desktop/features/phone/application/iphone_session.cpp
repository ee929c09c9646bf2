#include "features/phone/application/iphone_session.h"

#include "failures/phone_failures.h"
#include "features/common/application/detached_task.h"
#include "features/phone/data/iphone_driver.h"
#include "features/toolchain/data/pmd3_connection.h"
#include "features/toolchain/data/process_runner.h"
#include "foundation/events/app_errors.h"

#include <QTimer>

namespace vepra {

using foundation::AppErrors;
using foundation::reportCurrent;

namespace {

// A hold's sends and stops are reported under the place hold's area.
const QString kIphoneHoldArea = QStringLiteral("places");
// How long a forgotten hold's holder may wait for the run that follows.
constexpr std::chrono::seconds kLinger{10};

// The helper's own failures, after which the tool's command line may still work here (an older
// pymobiledevice3 in the environment, a helper that cannot import what it needs).
bool helperCannotWork(const QString& kind) {
    return kind == QLatin1String("ended") || kind == QLatin1String("internal") || kind == QLatin1String("bad_request");
}

}  // namespace

IphoneSession::IphoneSession(Device device, Tools tools, QObject* parent)
    : PhoneSession(std::move(device), parent), tools_(std::move(tools)) {}

IphoneSession::~IphoneSession() {
    self_.next();
    release();
    endLingering();
}

qint64 IphoneSession::helperPid() const { return helper_ && helper_->running() ? helper_->pid() : 0; }

void IphoneSession::endLingering() {
    if (lingering_) {
        lingering_->kill();
        lingering_.reset();
    }
}

void IphoneSession::handedOver() { endLingering(); }

void IphoneSession::end() {
    // What was under way finds the session stale and sends nothing more.
    self_.next();
    release();
    endLingering();
    helperPlay_ = nullptr;
    helperHold_ = nullptr;
    stopPending_ = false;
    for (IphoneHolder* holder : findChildren<IphoneHolder*>(Qt::FindDirectChildrenOnly)) {
        holder->disconnect();
        holder->retire();
    }
    // Its process goes with it.
    helper_.reset();
    closing_.reset();
}

void IphoneSession::close() {
    if (!helper_) return;
    helper_->disconnect(this);
    helper_->close();
    // Its process ends by itself once its input closed; a later send starts a new one.
    closing_ = std::move(helper_);
}

void IphoneSession::killSet() {
    if (setProcess_) {
        setProcess_->kill();
        setProcess_.reset();
    }
    setHolds_ = false;
}

void IphoneSession::release() {
    killSet();
    held_.reset();
    setHolding(false);
}

QCoro::Task<std::optional<QString>> IphoneSession::hold(HoldRequest request, RunTicket run) {
    if (request.first) endLingering();
    // Taken before the wait: a newer step that comes meanwhile makes this one stale.
    const std::optional<RunTicket> step = request.replaceable ? std::optional<RunTicket>(steps_.next()) : std::nullopt;
    auto guard = co_await sending_.lock();
    if (!run.current()) co_return sendReplaced();
    // A newer step came while this one waited: it carries the newer point, so only it goes and
    // the phone never falls more than one send behind the stick.
    if (step && !step->current()) co_return std::nullopt;
    const RunTicket alive = self_.current();
    // Marked before the point can reach the phone.
    setFaking(Faking::place);
    auto sending = send(std::move(request), run, false);
    std::optional<QString> failure = co_await std::move(sending);
    if (alive.current() && failure && !held_ && !setProcess_) setFaking(Faking::none);
    co_return failure;
}

QCoro::Task<std::optional<QString>> IphoneSession::send(HoldRequest request, RunTicket run, bool retry) {
    const RunTicket alive = self_.current();
    try {
        if (!byTool_ && !helper_ && tools_.helper) {
            auto opening = openHelper(run);
            std::optional<QString> failure = co_await std::move(opening);
            if (!alive.current()) co_return sendReplaced();
            if (failure) co_return failure;
        }
        if (helper_) {
            auto sending = sendByHelper(request, run);
            std::optional<QString> failure = co_await std::move(sending);
            co_return failure;
        }
        auto sending = sendByTool(request, run, retry);
        std::optional<QString> failure = co_await std::move(sending);
        co_return failure;
    } catch (const ToolFailure& e) {
        reportCurrent(kIphoneHoldArea);
        co_return e.message();
    } catch (const ProcessStartException& e) {
        reportCurrent(kIphoneHoldArea);
        co_return failures::couldNotStartPmd3(e.message());
    } catch (const foundation::Exception&) {
        reportCurrent(kIphoneHoldArea);
        co_return failures::couldNotReach(device().name, foundation::describeException(std::current_exception()));
    }
}

QCoro::Task<std::optional<QString>> IphoneSession::openHelper(RunTicket run) {
    // Asked again whenever no helper runs, so an environment installed meanwhile is used.
    const std::optional<ToolCommand> launch = tools_.helper();
    if (!launch) co_return std::nullopt;
    const RunTicket alive = self_.current();
    std::unique_ptr<LocationHelper> opened;
    try {
        auto starting =
            LocationHelper::start(tools_.runner, *launch, device().id, device().pmd3Route(), tools_.helperLimits);
        opened = co_await std::move(starting);
    } catch (const LocationHelperException& e) {
        if (!alive.current()) co_return sendReplaced();
        // A helper that ended before it said a word could not run here at all (an interpreter
        // that is not the environment's): the tool's command line is the expected way then.
        if (e.kind() != QLatin1String("ended"))
            AppErrors::report(std::current_exception(), std::nullopt, kIphoneHoldArea);
        if (helperCannotWork(e.kind())) {
            byTool_ = true;
            co_return std::nullopt;
        }
        co_return helperFailureText(e.kind(), e.message());
    } catch (const ProcessStartException&) {
        if (!alive.current()) co_return sendReplaced();
        reportCurrent(kIphoneHoldArea);
        byTool_ = true;
        co_return std::nullopt;
    }
    if (!alive.current()) co_return sendReplaced();
    if (!run.current()) co_return sendReplaced();
    helper_ = std::move(opened);
    LocationHelper* helper = helper_.get();
    connect(helper, &LocationHelper::ended, this, [this, helper] { onHelperEnded(helper); });
    connect(helper, &LocationHelper::playedOut, this, [this, helper] {
        if (helper != helper_.get()) return;
        if (const QPointer<IphoneHolder> play = std::exchange(helperPlay_, nullptr)) play->finish(IphoneHolderEnd{});
    });
    connect(helper, &LocationHelper::playFailed, this, [this, helper](const HelperAnswer& answer) {
        if (helper != helper_.get()) return;
        const QString failure = helperFailureText(*answer.kind, answer.text);
        if (const QPointer<IphoneHolder> play = std::exchange(helperPlay_, nullptr)) {
            play->finish(IphoneHolderEnd{failure, failure, answer.kind == QLatin1String("tunnel_lost")});
        }
    });
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> IphoneSession::sendByHelper(HoldRequest request, RunTicket run) {
    const RunTicket alive = self_.current();
    // The helper holds the phone by itself: a set process of the tool's would be a second holder.
    killSet();
    // The point replaces whatever the helper played or held for the player.
    helperPlay_ = nullptr;
    helperHold_ = nullptr;
    stopPending_ = false;
    for (int attempt = 0;; ++attempt) {
        if (!helper_) co_return helperFailureText(QStringLiteral("ended"), {});
        auto setting = helper_->set(request.point.lat, request.point.lng);
        const HelperAnswer answer = co_await std::move(setting);
        if (!alive.current()) co_return sendReplaced();
        if (answer.ok()) break;
        // The tunnel went (the phone slept, the cable moved): once more over a new one.
        if ((answer.kind == QLatin1String("tunnel_lost") || answer.kind == QLatin1String("ended")) && attempt == 0) {
            helper_.reset();
            auto opening = openHelper(run);
            const std::optional<QString> failure = co_await std::move(opening);
            if (!alive.current()) co_return sendReplaced();
            if (failure) co_return failure;
            if (!helper_) co_return helperFailureText(*answer.kind, answer.text);
            continue;
        }
        co_return helperFailureText(*answer.kind, answer.text);
    }
    // The phone has the point even when the run was replaced meanwhile: the stop that replaced
    // it finds it held and clears it.
    held_ = request;
    heldRun_ = run;
    setHolding(true);
    if (!run.current()) co_return sendReplaced();
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> IphoneSession::sendByTool(HoldRequest request, RunTicket run, bool retry) {
    const RunTicket alive = self_.current();
    const Device phone = device();
    if (request.first) {
        // The developer commands need the disk image, which every restart of the phone unmounts.
        auto mounting = tools_.driver.mount(phone);
        const std::optional<QString> failure = co_await std::move(mounting);
        if (!alive.current() || !run.current()) co_return sendReplaced();
        if (failure) co_return failure;
    }
    // From iOS 17 the phone keeps a position only while its set process lives: the new one
    // takes over before the old one ends, so the phone never falls back in between. The driver
    // answers once the new process holds the point (or it ended well, as it does before iOS 17).
    auto starting = tools_.driver.set(phone, request.point);
    std::unique_ptr<RunningProcess> process = co_await std::move(starting);
    if (!alive.current() || !run.current()) {
        process->kill();
        co_return sendReplaced();
    }
    if (setProcess_) setProcess_->kill();
    setProcess_ = std::move(process);
    setLog_ = ToolLog();
    if (!retry) retried_ = false;
    // Before iOS 17 the tool sets the position and ends, and the phone keeps it
    // (cli/developer/simulate_location.py); from 17 a process still running holds it.
    setHolds_ = phone.pmd3Route() != Pmd3Route::lockdown && !setProcess_->hasExited();
    if (setHolds_) {
        RunningProcess* held = setProcess_.get();
        connect(held, &RunningProcess::standardError, this, [this, held](const QByteArray& data) {
            if (held == setProcess_.get()) setLog_.append(data);
        });
        connect(held, &RunningProcess::exited, this, [this, held](int code) { onSetEnded(held, code); });
    }
    held_ = request;
    heldRun_ = run;
    setHolding(true);
    co_return std::nullopt;
}

void IphoneSession::onSetEnded(RunningProcess* process, int exitCode) {
    if (process != setProcess_.get() || !setHolds_ || !held_) return;
    setLog_.finish();
    QString failure = pmd3Failure(exitCode, setLog_).value_or(setLog_.summary());
    if (failure.isEmpty()) failure = failures::pmd3ExitedWith(exitCode);
    // Freed later: this runs inside the process object's own signal.
    setProcess_.release()->deleteLater();
    setHolds_ = false;
    if (pmd3LostConnection(failure) && !retried_) {
        retried_ = true;
        runDetached(retryAfterLoss(failure, heldRun_), kIphoneHoldArea);
        return;
    }
    lose(failure);
}

void IphoneSession::onHelperEnded(LocationHelper* helper) {
    if (helper != helper_.get()) return;
    // Freed later: this runs inside the helper's own signal.
    helper_.release()->deleteLater();
    const QString failure = helperFailureText(QStringLiteral("ended"), {});
    // What the helper played or held for the player went with it: worth one new start.
    endHelperHolders(IphoneHolderEnd{failure, failure, true});
    if (!held_) return;
    if (!retried_) {
        retried_ = true;
        runDetached(retryAfterLoss(failure, heldRun_), kIphoneHoldArea);
        return;
    }
    lose(failure);
}

QCoro::Task<void> IphoneSession::retryAfterLoss(QString failure, RunTicket run) {
    if (!held_ || !run.current()) co_return;
    HoldRequest again = *held_;
    again.first = false;
    again.replaceable = false;
    auto guard = co_await sending_.lock();
    if (!held_ || !run.current()) co_return;
    auto sending = send(again, run, true);
    const std::optional<QString> failed = co_await std::move(sending);
    if (!run.current()) co_return;
    if (failed) lose(*failed);
}

void IphoneSession::lose(QString failure) {
    release();
    emit holdLost(failure);
}

QCoro::Task<void> IphoneSession::endHold(RunTicket run) {
    const RunTicket alive = self_.current();
    endLingering();
    // Sends already under way finish first, so the phone gets the clear after the last point;
    // the ones still waiting find their run stale and send nothing.
    auto guard = co_await sending_.lock();
    if (!alive.current() || !run.ownerAlive()) co_return;
    const bool wasHeld = held_.has_value() || setProcess_ != nullptr;
    killSet();
    held_.reset();
    setHolding(false);
    if (!wasHeld) co_return;
    std::optional<QString> failure;
    if (helper_) {
        auto clearing = helper_->clear();
        const HelperAnswer answer = co_await std::move(clearing);
        if (!alive.current()) co_return;
        if (!answer.ok()) failure = helperFailureText(*answer.kind, answer.text);
    } else {
        auto clearing = tools_.driver.clear(device());
        failure = co_await std::move(clearing);
        if (!alive.current()) co_return;
    }
    if (failure) {
        AppErrors::report(std::make_exception_ptr(ToolFailure(failures::couldNotClearLocation(*failure))), std::nullopt,
                          kIphoneHoldArea);
    } else {
        setFaking(Faking::none);
    }
}

QCoro::Task<void> IphoneSession::forgetHold() {
    const RunTicket alive = self_.current();
    // The place is dropped without telling the phone: it is no longer this program's to give back.
    if (faking() == Faking::place) setFaking(Faking::none);
    // Before iOS 17 the phone keeps the place by itself. The helper keeps it too: the run's play
    // goes over the same channel and replaces the point there.
    if (held_ && device().isIos17OrLater() && setProcess_) {
        endLingering();
        lingering_ = std::move(setProcess_);
        setHolds_ = false;
        QTimer::singleShot(kLinger, this, [this, process = lingering_.get()] {
            if (lingering_.get() == process) endLingering();
        });
    }
    release();
    // A send under way may still be starting its process; it drops it when it finds its run
    // stale, and the lock is free only after that.
    auto guard = co_await sending_.lock();
    if (alive.current()) release();
}

QCoro::Task<std::optional<QString>> IphoneSession::preparePlay(RunTicket run) {
    const RunTicket alive = self_.current();
    {
        auto guard = co_await sending_.lock();
        if (!alive.current() || !run.current()) co_return std::nullopt;
        if (!byTool_ && !helper_ && tools_.helper) {
            auto opening = openHelper(run);
            std::optional<QString> failure = co_await std::move(opening);
            if (!alive.current()) co_return std::nullopt;
            if (failure) co_return failure;
        }
        if (helper_) co_return std::nullopt;
    }
    // The developer commands need the disk image, which every restart of the phone unmounts.
    auto mounting = tools_.driver.mount(device());
    std::optional<QString> failure = co_await std::move(mounting);
    co_return failure;
}

QCoro::Task<HelperAnswer> IphoneSession::askHelper(std::function<QCoro::Task<HelperAnswer>(LocationHelper&)> ask,
                                                   RunTicket run) {
    const RunTicket alive = self_.current();
    for (int attempt = 0;; ++attempt) {
        if (!helper_) co_return HelperAnswer{QStringLiteral("ended"), {}};
        // A newer request ends what the helper did for the player before it.
        helperPlay_ = nullptr;
        helperHold_ = nullptr;
        stopPending_ = false;
        auto asking = ask(*helper_);
        HelperAnswer answer = co_await std::move(asking);
        if (!alive.current()) co_return HelperAnswer{QStringLiteral("ended"), {}};
        if (answer.ok()) co_return answer;
        // The tunnel went (the phone slept, the cable moved): once more over a new one.
        if ((answer.kind == QLatin1String("tunnel_lost") || answer.kind == QLatin1String("ended")) && attempt == 0) {
            helper_.reset();
            auto opening = openHelper(run);
            const std::optional<QString> failure = co_await std::move(opening);
            if (!alive.current()) co_return HelperAnswer{QStringLiteral("ended"), {}};
            if (failure) co_return HelperAnswer{QStringLiteral("failed"), *failure};
            if (!helper_) co_return answer;
            continue;
        }
        co_return answer;
    }
}

namespace {

// The sentence for a helper's answer; "failed" carries a sentence made already.
QString answerText(const HelperAnswer& answer) {
    if (answer.kind == QLatin1String("failed")) return answer.text;
    return helperFailureText(*answer.kind, answer.text);
}

}  // namespace

QCoro::Task<IphoneSession::Started> IphoneSession::play(IphonePlayRequest request, RunTicket run) {
    const RunTicket alive = self_.current();
    auto guard = co_await sending_.lock();
    if (!alive.current() || !run.current()) co_return Started{};
    if (!byTool_ && !helper_ && tools_.helper) {
        auto opening = openHelper(run);
        std::optional<QString> failure = co_await std::move(opening);
        if (!alive.current()) co_return Started{};
        if (failure) co_return Started{nullptr, failure};
    }
    setFaking(Faking::route);
    if (helper_) {
        // The track's file is written from the run's index on.
        const QString path = request.gpxPath;
        auto playing = askHelper([path](LocationHelper& helper) { return helper.play(path, 0); }, run);
        const HelperAnswer answer = co_await std::move(playing);
        if (!alive.current()) co_return Started{};
        if (!answer.ok()) co_return Started{nullptr, answerText(answer)};
        auto* holder = new IphoneHolder(std::move(request), this);
        helperPlay_ = holder;
        if (!run.current()) {
            retire(holder);
            co_return Started{};
        }
        co_return Started{holder, std::nullopt};
    }
    auto starting = tools_.driver.playGpx(device(), request.gpxPath);
    std::unique_ptr<RunningProcess> process = co_await std::move(starting);
    // Gone with the process object, and its process with it.
    if (!alive.current()) co_return Started{};
    auto* holder = new IphoneHolder(std::move(process), std::move(request), this);
    if (!run.current()) {
        retire(holder);
        co_return Started{};
    }
    co_return Started{holder, std::nullopt};
}

QCoro::Task<IphoneSession::Started> IphoneSession::holdPoint(route_core::GeoPoint point, RunTicket run,
                                                             const MonotonicClock& clock) {
    const RunTicket alive = self_.current();
    auto guard = co_await sending_.lock();
    if (!alive.current() || !run.current()) co_return Started{};
    IphonePlayRequest request;
    request.clock = &clock;
    if (helper_) {
        auto setting = askHelper([point](LocationHelper& helper) { return helper.set(point.lat, point.lng); }, run);
        const HelperAnswer answer = co_await std::move(setting);
        if (!alive.current()) co_return Started{};
        if (!answer.ok()) co_return Started{nullptr, answerText(answer)};
        auto* holder = new IphoneHolder(std::move(request), this);
        helperHold_ = holder;
        if (!run.current()) {
            retire(holder);
            co_return Started{};
        }
        co_return Started{holder, std::nullopt};
    }
    auto setting = tools_.driver.set(device(), point);
    std::unique_ptr<RunningProcess> process = co_await std::move(setting);
    if (!alive.current()) co_return Started{};
    auto* holder = new IphoneHolder(std::move(process), std::move(request), this);
    if (!run.current()) {
        retire(holder);
        co_return Started{};
    }
    co_return Started{holder, std::nullopt};
}

void IphoneSession::retire(IphoneHolder* holder) {
    if (!holder) return;
    holder->disconnect();
    // A play the helper still paces would go on moving the phone for nobody.
    if (holder == helperPlay_ && helper_) {
        helperPlay_ = nullptr;
        // Sent later, and only when nothing newer went to the helper first (the next play, the
        // paused point, the clear of a stop each end the play there by themselves).
        stopPending_ = true;
        QTimer::singleShot(0, this, [this] {
            if (stopPending_) runDetached(stopHelperPlay(), kIphoneHoldArea);
        });
    }
    if (holder == helperHold_) helperHold_ = nullptr;
    holder->retire();
}

QCoro::Task<void> IphoneSession::stopHelperPlay() {
    const RunTicket alive = self_.current();
    auto guard = co_await sending_.lock();
    // Something newer went to the helper meanwhile, which ended the play there.
    if (!alive.current() || !helper_ || !stopPending_) co_return;
    stopPending_ = false;
    auto stopping = helper_->stop();
    co_await std::move(stopping);
}

void IphoneSession::endHelperHolders(const IphoneHolderEnd& end) {
    const QPointer<IphoneHolder> play = std::exchange(helperPlay_, nullptr);
    const QPointer<IphoneHolder> hold = std::exchange(helperHold_, nullptr);
    if (play) play->finish(end);
    if (hold) hold->finish(end);
}

QCoro::Task<std::optional<QString>> IphoneSession::clearLocation() {
    const RunTicket alive = self_.current();
    try {
        if (!byTool_ && (helper_ || tools_.helper)) {
            auto guard = co_await sending_.lock();
            if (!alive.current()) co_return std::nullopt;
            if (!helper_) {
                auto opening = openHelper(self_.current());
                std::optional<QString> failure = co_await std::move(opening);
                if (!alive.current()) co_return std::nullopt;
                if (failure) co_return failure;
            }
            if (helper_) {
                auto clearing = askHelper([](LocationHelper& helper) { return helper.clear(); }, self_.current());
                const HelperAnswer answer = co_await std::move(clearing);
                if (!alive.current()) co_return std::nullopt;
                if (!answer.ok()) co_return answerText(answer);
                setFaking(Faking::none);
                co_return std::nullopt;
            }
        }
        auto clearing = tools_.driver.clear(device());
        std::optional<QString> failure = co_await std::move(clearing);
        if (!alive.current()) co_return failure;
        if (!failure) setFaking(Faking::none);
        co_return failure;
    } catch (...) {
        co_return foundation::describeException(std::current_exception());
    }
}

QCoro::Task<std::optional<QString>> IphoneSession::giveBack() {
    auto clearing = clearLocation();
    std::optional<QString> failure = co_await std::move(clearing);
    co_return failure;
}

}  // namespace vepra
