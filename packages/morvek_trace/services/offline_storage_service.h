#pragma once

#include "foundation/core/async_mutex.h"
#include "morvek_trace/models/morvek_trace_error.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace morvek_trace {

// Error reports that could not be sent, kept until a later start: in the documents folder on
// Windows, in the application support folder elsewhere.
class OfflineStorageService {
public:
    static constexpr int kMaxStored = 100;
    // Larger files are not read into memory; they are set aside like damaged ones.
    static constexpr qint64 kMaxFileBytes = qint64(16) * 1024 * 1024;

    // No folder: the user's documents folder, and the application support folder. Off Windows the
    // file lives in the support folder; one an earlier build left in the documents folder moves
    // there when the store opens.
    explicit OfflineStorageService(std::optional<QString> documentsDir = std::nullopt,
                                   std::optional<QString> supportDir = std::nullopt);

    QCoro::Task<void> initialize();
    QCoro::Task<void> storeError(MorvekTraceError report);
    // For a process about to end: stored at once, outside the chain of waiting operations.
    void storeErrorNow(const MorvekTraceError& report) noexcept;
    QCoro::Task<QList<Json>> getStoredErrors();
    QCoro::Task<void> removeError(int position);

    bool isReady() const { return ready_; }
    QString filePath() const { return file_; }

private:
    void open();
    QList<Json> readErrors();
    void writeErrors(const QList<Json>& errors);
    void append(const MorvekTraceError& report) noexcept;

    std::optional<QString> documentsDir_;
    std::optional<QString> supportDir_;
    QString file_;
    bool ready_ = false;
    foundation::AsyncMutex tail_;
};

}  // namespace morvek_trace
