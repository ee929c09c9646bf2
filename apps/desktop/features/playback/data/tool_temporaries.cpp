/*
 * Names temporary folders after the process that makes them and sweeps them up by that name. The
 * template puts the process id between the prefix and a random part, ownerOf parses it back, and
 * both removal functions run the same scan with a different test on that id.
 */
#include "features/playback/data/tool_temporaries.h"

#include <QCoreApplication>
#include <QDir>

#include <optional>

#ifdef Q_OS_WIN
#include "desktop_platform/win/orderly_end.h"
#else
#include <cerrno>
#include <csignal>
#endif

namespace vepra {

namespace {

const QString kToolPrefix = QStringLiteral("vepra_");

bool runs(qint64 pid) {
#ifdef Q_OS_WIN
    return desktop_platform::processRuns(static_cast<unsigned long>(pid));
#else
    // Signal 0 delivers nothing and only checks the target. EPERM means the process exists but may
    // not be signalled, so it counts as running.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

// The process id a tool folder's name carries, or none for a name of another form.
std::optional<qint64> ownerOf(const QString& name) {
    if (!name.startsWith(kToolPrefix)) return std::nullopt;
    const QString rest = name.mid(kToolPrefix.size());
    const qsizetype end = rest.indexOf(QLatin1Char('_'));
    // After the prefix, 412_ab12cd gives 412; 412 alone (end is -1) and _ab12cd (end is 0) give
    // none.
    if (end <= 0) return std::nullopt;
    bool ok = false;
    const qint64 pid = rest.left(end).toLongLong(&ok);
    // kill takes zero and negative ids as process groups, so they must not get through.
    if (!ok || pid <= 0) return std::nullopt;
    return pid;
}

template <class Pick>
int removeWhere(Pick pick) {
    QDir temp(QDir::tempPath());
    int removed = 0;
    for (const QString& name : temp.entryList({kToolPrefix + QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::optional<qint64> owner = ownerOf(name);
        if (!owner || !pick(*owner)) continue;
        // A folder that could not be removed completely is not counted.
        if (QDir(temp.filePath(name)).removeRecursively()) ++removed;
    }
    return removed;
}

}  // namespace

QString toolTemporaryTemplate() {
    return QDir::tempPath() + QLatin1Char('/') + kToolPrefix + QString::number(QCoreApplication::applicationPid()) +
           QStringLiteral("_XXXXXX");
}

int removeOwnToolTemporaries() {
    const qint64 self = QCoreApplication::applicationPid();
    return removeWhere([self](qint64 owner) { return owner == self; });
}

int removeLeftToolTemporaries() {
    const qint64 self = QCoreApplication::applicationPid();
    return removeWhere([self](qint64 owner) { return owner == self || !runs(owner); });
}

}  // namespace vepra
