#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>
#include <vector>

namespace foundation {

// Writes one whole file atomically: the bytes go to a temporary file beside it, are flushed and
// synced, and only then replace the old file, so a crash or a failed write (a full disk) leaves
// the previous content intact. Creates missing parent folders. Throws FileSystemException.
// Use this rather than QSaveFile directly: Qt 6.4's QSaveFile::commit() ignores a failed final
// flush and renames the cut-off file over the old one.
void writeFileAtomically(const QString& path, const QByteArray& bytes, bool ownerOnly = false);
// What one read takes at most unless its caller says less.
inline constexpr qint64 kMaxReadBytes = qint64(1) << 30;
// One file of a bulk write: its path and its whole new content.
struct FileBytes {
    QString path;
    QByteArray bytes;
};
// The atomic write of many files at once, for writes of thousands of small files where one sync
// per file would make the disk the bound: every file goes to a temporary beside it (spread over
// the pool's threads), all are synced together (on Linux one sync of each file system), only then
// each replaces its file, and the renames are synced together last. A crash at any moment leaves
// each file old or new, never cut off; done means every file is on disk. Throws
// FileSystemException; the temporaries are removed then, files already renamed stay.
void writeFilesAtomically(const std::vector<FileBytes>& files, bool ownerOnly = false);
// The file's bytes, or none when there is no file of that path (a folder counts as absent).
// Throws FileSystemException when it exists but cannot be read, is not a regular file (a device,
// a FIFO, a socket, or a link to one: reading those may never end) or holds more than `maxBytes`.
std::optional<QByteArray> readFileIfExists(const QString& path, qint64 maxBytes = kMaxReadBytes);

// A temporary of an atomic write this old was left by a write that never finished: a write in
// progress, in this run or in another copy of the program, takes moments.
inline constexpr std::chrono::seconds kStaleTemporaryAge = std::chrono::hours(1);
// Deletes what cut-off atomic writes of `path` left beside it: regular files named as the path
// with a dot and six letters or digits, last changed at least `age` ago. Anything else, younger
// files and files that cannot be deleted stay; never throws.
void sweepStaleTemporaries(const QString& path, std::chrono::seconds age = kStaleTemporaryAge) noexcept;

}  // namespace foundation
