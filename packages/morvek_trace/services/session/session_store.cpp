#include "morvek_trace/services/session/session_store.h"

#include "foundation/core/errors.h"
#include "foundation/storage/atomic_file.h"

#include <QFile>
#include <QStandardPaths>

namespace morvek_trace {

namespace {

// The file is replaced whole: an interrupted write leaves the previous one intact.
class FileSessionStore : public SessionStore {
public:
    explicit FileSessionStore(std::optional<QString> folder) : folder_(std::move(folder)) {}

    std::optional<QString> read() override {
        // The first read tidies what cut-off writes of earlier runs left.
        if (!swept_) {
            swept_ = true;
            foundation::sweepStaleTemporaries(path());
        }
        QFile file(path());
        if (!file.exists()) return std::nullopt;
        // A session file is a few kilobytes; anything far larger is not ours.
        if (file.size() > qint64(4) * 1024 * 1024)
            throw foundation::FormatException(QStringLiteral("Session file too large"));
        if (!file.open(QIODevice::ReadOnly)) throw foundation::FormatException(file.errorString());
        return QString::fromUtf8(file.readAll());
    }

    void write(const QString& text) override {
        // It holds the installation id and the user id: owner-only.
        foundation::writeFileAtomically(path(), text.toUtf8(), true);
    }

private:
    QString path() const {
        const QString folder = folder_ ? *folder_ : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (folder.isEmpty()) throw foundation::StateError(QStringLiteral("No application support folder"));
        return folder + QStringLiteral("/morvek_trace_session.json");
    }

    std::optional<QString> folder_;
    bool swept_ = false;
};

}  // namespace

std::shared_ptr<SessionStore> createSessionStore(std::optional<QString> appSupportDir) {
    return std::make_shared<FileSessionStore>(std::move(appSupportDir));
}

}  // namespace morvek_trace
