#pragma once

#include "features/common/application/monotonic_clock.h"
#include "features/toolchain/data/tool_log.h"
#include "foundation/core/date_time.h"
#include "route_core/timeline/timeline.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace vepra {

class RunningProcess;

// What the player asks an iPhone to play: a timed GPX track of the timeline's samples from
// `first` on, and where it stands in the run.
struct IphonePlayRequest {
    QString gpxPath;
    // Kept while anything reads the file (its folder goes with it).
    std::shared_ptr<const void> track;
    std::shared_ptr<const route_core::Timeline> timeline;
    std::size_t first = 0;
    // Since the run's start, where the track begins.
    foundation::Micros startOffset{0};
    foundation::Micros trackLength{0};
    // The run's clock, by which a holder's start and pace are measured.
    const MonotonicClock* clock = nullptr;
};

// How a holder ended without being asked to.
struct IphoneHolderEnd {
    // None when it did what it was asked (a track played out); else the tool's or the helper's
    // English failure.
    std::optional<QString> failure;
    // What it said as it ended, or its exit code where it said nothing: why a held point went.
    QString text;
    // Only the connection to the phone was cut: worth one new start.
    bool lostConnection = false;
};

// One thing that holds an iPhone for the player: a play or set process of the tool, or a play or
// a set on the helper's open channel. Its session owns it and ends it; the player's run only
// points at it, so a session that goes (the phone unplugged) takes its holders along.
class IphoneHolder : public QObject {
    Q_OBJECT
public:
    // A process of the tool's command line.
    IphoneHolder(std::unique_ptr<RunningProcess> process, IphonePlayRequest request, QObject* parent);
    // A request the helper answered: it holds the phone from now on.
    IphoneHolder(IphonePlayRequest request, QObject* parent);
    ~IphoneHolder() override;

    bool byHelper() const { return !process_; }
    bool hasEnded() const;
    // How it ended, once it did without being asked to.
    const std::optional<IphoneHolderEnd>& end() const { return end_; }
    bool hasSpoken() const;
    // Completes once it has reached the phone (its first output, the helper's answer) or ended,
    // or after `limit`.
    QCoro::Task<void> waitForSpeech(std::chrono::milliseconds limit);
    // The failure the tool logged, which it only does as it gives up (and may still exit 0).
    std::optional<QString> gaveUp() const;
    // Whether the tool is more than `limit` behind its own track: the point after the last one
    // it set is that much overdue, counted from when it set the first (its start-up is not its
    // pace). The helper paces its play from the play's start and is never behind.
    bool behindBy(foundation::Micros limit) const;

    const IphonePlayRequest& request() const { return request_; }
    // On the run's clock.
    foundation::Micros startedAt() const { return startedAt_; }

    // The session's: a holder on the helper ended (played out, the helper went).
    void finish(IphoneHolderEnd end);
    // The session's: ends it and frees it once it has ended.
    void retire();

signals:
    // It reached the phone, or ended.
    void spoke();
    // It ended without being asked to (never after `retire`).
    void ended(const IphoneHolderEnd& end);

private:
    void onExited(int exitCode);
    void countPoints(const QByteArray& data);

    // Declared first so that the track is removed after the process is gone.
    IphonePlayRequest request_;
    std::unique_ptr<RunningProcess> process_;
    foundation::Micros startedAt_{0};
    ToolLog log_;
    QByteArray partial_;
    std::size_t pointsSet_ = 0;
    foundation::Micros firstPointAt_{0};
    std::optional<IphoneHolderEnd> end_;
    bool retired_ = false;
};

}  // namespace vepra
