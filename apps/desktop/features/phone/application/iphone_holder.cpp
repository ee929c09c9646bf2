/*
 * Follows one play or held point on an iPhone until it ends, and turns that end into a single
 * result. With a process, standard error feeds both the log, which later explains the exit, and a
 * count of points set, which behindBy compares with the timeline. Without one, the owner reports
 * the end through finish. Either way end_ is stored before ended is emitted, and retire silences
 * that signal and leads to deferred deletion.
 */
#include "features/phone/application/iphone_holder.h"

#include "failures/phone_failures.h"
#include "features/common/data/signal_wait.h"
#include "features/toolchain/data/pmd3_connection.h"
#include "features/toolchain/data/process_runner.h"

#include <QPointer>
#include <QRegularExpression>

namespace vepra {

using foundation::Micros;

namespace {

// The longest line of the tool's output that is read for its points.
constexpr int kMaxToolLine = 4096;

foundation::Micros nowOn(const MonotonicClock* clock) { return clock ? clock->now() : Micros(0); }

// The tool logs one "set location to <latitude> <longitude>" record for each point it sets
// (location_simulation_base.py).
bool isPointSet(QByteArrayView line) {
    static const QRegularExpression pattern(
        QStringLiteral(" INFO set location to [-+]?[0-9.]+(e[-+]?[0-9]+)? [-+]?[0-9.]+(e[-+]?[0-9]+)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return line.contains(" set location to ") && pattern.match(QString::fromUtf8(line)).hasMatch();
}

}  // namespace

// A process that has already exited fills end_ here, before anyone can connect to ended, so the
// creator must also check end().
IphoneHolder::IphoneHolder(std::unique_ptr<RunningProcess> process, IphonePlayRequest request, QObject* parent)
    : QObject(parent), request_(std::move(request)), process_(std::move(process)), startedAt_(nowOn(request_.clock)) {
    // The unique_ptr is the sole owner; a QObject parent would delete the process as well.
    process_->setParent(nullptr);
    connect(process_.get(), &RunningProcess::standardError, this, [this](const QByteArray& data) {
        log_.append(data);
        countPoints(data);
    });
    connect(process_.get(), &RunningProcess::spoke, this, &IphoneHolder::spoke);
    connect(process_.get(), &RunningProcess::exited, this, &IphoneHolder::onExited);
    // It may have ended before anything listened.
    if (const std::optional<int> code = process_->exitCode()) onExited(*code);
}

IphoneHolder::IphoneHolder(IphonePlayRequest request, QObject* parent)
    : QObject(parent), request_(std::move(request)), startedAt_(nowOn(request_.clock)) {}

IphoneHolder::~IphoneHolder() {
    // process_ is destroyed after log_ and partial_, so a signal from its teardown must not reach
    // this object.
    if (process_) process_->disconnect(this);
}

bool IphoneHolder::hasEnded() const { return process_ ? process_->hasExited() : end_.has_value(); }

// The helper answered before the holder was made.
bool IphoneHolder::hasSpoken() const { return !process_ || process_->hasExited() || process_->hasOutput(); }

QCoro::Task<void> IphoneHolder::waitForSpeech(std::chrono::milliseconds limit) {
    if (!process_) co_return;
    auto speaking = process_->waitForSpeech(limit);
    co_await std::move(speaking);
}

std::optional<QString> IphoneHolder::gaveUp() const { return process_ ? log_.errorText() : std::nullopt; }

// With first 10 and 3 points set, sample 13 is next. If samples 10 and 13 lie 3 s apart and the
// first point was set at 5 s, it is due at 8 s; a 2 s limit makes this true after 10 s.
bool IphoneHolder::behindBy(Micros limit) const {
    if (!process_ || pointsSet_ == 0 || !request_.timeline) return false;
    const auto& samples = request_.timeline->samples();
    const std::size_t next = request_.first + pointsSet_;
    if (next >= samples.size()) return false;
    const Micros due = firstPointAt_ + (samples[next].offset - samples[request_.first].offset);
    return nowOn(request_.clock) > due + limit;
}

// Output arrives in arbitrary chunks, so an unfinished line waits in partial_ for its newline.
void IphoneHolder::countPoints(const QByteArray& data) {
    partial_.append(data);
    qsizetype start = 0;
    for (qsizetype end = partial_.indexOf('\n'); end >= 0; end = partial_.indexOf('\n', start)) {
        const QByteArrayView line = QByteArrayView(partial_).sliced(start, end - start);
        start = end + 1;
        if (isPointSet(line)) {
            if (pointsSet_ == 0) firstPointAt_ = nowOn(request_.clock);
            ++pointsSet_;
        }
    }
    // Cut only after the loop, because each line is a view into this buffer.
    partial_.remove(0, start);
    if (partial_.size() > kMaxToolLine) partial_.clear();
}

void IphoneHolder::onExited(int exitCode) {
    if (retired_) {
        deleteLater();
        return;
    }
    log_.finish();
    IphoneHolderEnd end;
    // The tool logs the failures it knows and may still exit 0.
    end.failure = pmd3Failure(exitCode, log_);
    end.text = end.failure.value_or(log_.summary());
    if (end.text.isEmpty()) end.text = failures::pmd3ExitedWith(exitCode);
    end.lostConnection = pmd3LostConnection(end.text);
    end_ = end;
    emit ended(end);
}

void IphoneHolder::finish(IphoneHolderEnd end) {
    if (process_ || end_ || retired_) return;
    end_ = end;
    emit ended(end);
}

void IphoneHolder::retire() {
    if (retired_) return;
    retired_ = true;
    if (!process_) {
        // The helper's channel is the session's: nothing of this holder runs by itself.
        deleteLater();
        return;
    }
    // No further exit signal will come to free the holder.
    if (process_->hasExited()) {
        deleteLater();
        return;
    }
    // onExited sees retired_ and frees the holder once the process is gone.
    process_->kill();
}

}  // namespace vepra
