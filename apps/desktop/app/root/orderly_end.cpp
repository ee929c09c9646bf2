#include "app/root/orderly_end.h"

#include "app/root/fake_location_guard.h"
#include "features/common/application/detached_task.h"
#include "features/phone/application/phone_sessions.h"
#include "features/places/application/desktop_place_hold.h"
#include "features/playback/application/desktop_playback.h"
#include "features/playback/application/playback_run.h"
#include "features/playback/data/tool_temporaries.h"
#include "features/toolchain/application/toolchain_providers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace vepra {

namespace {

QCoro::Task<void> stopBoth(DesktopPlayback& player, bool playing, DesktopPlaceHold& hold, bool holding,
                           PhoneSessions& phones, std::shared_ptr<bool> told) {
    // The end's bound may pass while the phones are still being told, and the program go with it.
    const QPointer<PhoneSessions> sessions(&phones);
    // Both at once, so a phone that does not answer costs the other nothing.
    std::optional<QCoro::Task<void>> stopping;
    std::optional<QCoro::Task<void>> releasing;
    if (playing) stopping.emplace(player.stop());
    if (holding) releasing.emplace(hold.stop());
    if (stopping) co_await std::move(*stopping);
    if (releasing) co_await std::move(*releasing);
    // What a phone still shows (a stop whose clear failed) is given back by its session, and the
    // helpers are told goodbye.
    if (!sessions) co_return;
    auto giving = sessions->giveBackAll();
    co_await std::move(giving);
    // Only the flag: by now the player and the hold may be gone with the run.
    *told = true;
}

QCoro::Task<void> endTunnel(Toolchain& toolchain, std::shared_ptr<bool> ended) {
    try {
        auto ending = toolchain.endStartedTunnel();
        co_await std::move(ending);
    } catch (...) {
    }
    *ended = true;
}

}  // namespace

OrderlyEnd::OrderlyEnd(ProviderContainer& container, std::chrono::milliseconds bound)
    : container_(container), bound_(bound) {}

OrderlyEnd::Outcome OrderlyEnd::finish() {
    if (finished_) return outcome_;
    finished_ = true;
    QElapsedTimer clock;
    clock.start();

    FakeLocationGuard& guard = container_.read(fakeLocationGuardProvider);
    DesktopPlayback& player = container_.read(desktopPlaybackProvider);
    DesktopPlaceHold& hold = container_.read(desktopPlaceHoldProvider);
    guard.freeze();

    const DesktopPlaybackState& played = player.state();
    const bool playing = played.status != DesktopPlaybackStatus::idle;
    if (playing && played.device) outcome_.phones << played.device->name;
    const bool holding = hold.state().has_value();
    if (holding && !outcome_.phones.contains(hold.state()->device.name)) outcome_.phones << hold.state()->device.name;

    PhoneSessions& phones = container_.read(phoneSessionsProvider);
    for (const auto& [device, faking] : phones.faking()) {
        if (!outcome_.phones.contains(device.name)) outcome_.phones << device.name;
    }

    if (!outcome_.phones.isEmpty()) {
        auto told = std::make_shared<bool>(false);
        runDetached(stopBoth(player, playing, hold, holding, phones, told), kPlaybackArea);
        // Not a nested event loop: a quit asked meanwhile (a second signal) would end that at
        // once, and with it the stop.
        QDeadlineTimer deadline(bound_);
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(bound_);
        while (!*told && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        outcome_.told = *told;
    }
    outcome_.took = std::chrono::milliseconds(clock.elapsed());
    // The tunnel service this run started carried the phones' last words; it goes with the
    // program now, within what is left of the bound.
    if (Toolchain* toolchain = container_.existing(toolchainProvider); toolchain && toolchain->startedTunnel()) {
        auto ended = std::make_shared<bool>(false);
        runDetached(endTunnel(*toolchain, ended), kPlaybackArea);
        QDeadlineTimer deadline(std::max<qint64>(500, bound_.count() - clock.elapsed()));
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        while (!*ended && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
    }
    // A phone that was not told stays marked, and the next start gives it back.
    if (outcome_.told) guard.ended();
    removeOwnToolTemporaries();
    return outcome_;
}

}  // namespace vepra
