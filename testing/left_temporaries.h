#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace testing_support {

// Writes a file and gives it the modification time `age` seconds ago.
inline bool writeAged(const QString& path, qint64 ageSeconds, const QByteArray& bytes = "{\"cut\":") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush()) return false;
    // After the last write: writing sets the time again.
    return f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
}

// What cut-off atomic writes leave beside a store's file: a temporary from a write two hours
// ago, and one just made, as another running copy's write in progress would be.
struct LeftTemporaries {
    QString stale;
    QString fresh;

    explicit LeftTemporaries(const QString& path)
        : stale(path + QStringLiteral(".qXbRtz")), fresh(path + QStringLiteral(".Wm2kPa")) {
        writeAged(stale, 2 * 3600);
        writeAged(fresh, 0);
    }
    bool made() const { return QFileInfo::exists(stale) && QFileInfo::exists(fresh); }
    // The stale one is gone, the fresh one is still there.
    bool swept() const { return !QFileInfo::exists(stale) && QFileInfo::exists(fresh); }
};

}  // namespace testing_support
